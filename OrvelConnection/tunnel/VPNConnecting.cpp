#include "VPNConnecting.h"

QCoro::Task<bool> VPNConnecting::prepareEndpointRetry(std::shared_ptr<const Server>)
{
    co_return false;
}

QCoro::Task<TunnelHandshake> VPNConnecting::lastHandshake()
{
    co_return TunnelHandshake::unavailable();
}

QCoro::Task<std::optional<TunnelTraffic>> VPNConnecting::traffic()
{
    co_return std::nullopt;
}
