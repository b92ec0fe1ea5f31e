#include "catalogue/LiveServerListService.h"

#include "api/APIManager.h"

QCoro::Task<ServerListService::SignedInAnswer> LiveServerListService::serversListV3(QString username, QString password)
{
    APIManager::ServersV3Answer answer = co_await APIManager::serversListV3(username, password);
    SignedInAnswer out;
    switch (answer.kind) {
    case APIManager::ServersV3Answer::Kind::list:
        out.kind = SignedInAnswer::Kind::list;
        if (answer.servers)
            out.reply = std::move(*answer.servers);
        break;
    case APIManager::ServersV3Answer::Kind::refused:
        out.kind = SignedInAnswer::Kind::refused;
        out.status = answer.status;
        break;
    case APIManager::ServersV3Answer::Kind::unavailable:
        out.kind = SignedInAnswer::Kind::unavailable;
        break;
    case APIManager::ServersV3Answer::Kind::noConnection:
        out.kind = SignedInAnswer::Kind::noConnection;
        break;
    }
    co_return out;
}

QCoro::Task<std::optional<QList<ServerDescriptor>>> LiveServerListService::serversList()
{
    const Response<QList<ServerDescriptor>> response = co_await APIManager::serversList();
    if (!response.isSuccess())
        co_return std::nullopt;
    co_return response.value();
}

QCoro::Task<Result<ServerConfig, OrvelError>> LiveServerListService::firstLaunchServers()
{
    Result<ServerConfig, APIManager::ProtocolFetchError> answer = co_await APIManager::fetchFirstLaunchServers();
    if (!answer)
        co_return libraryError(answer.error());
    co_return std::move(answer).value();
}
