#pragma once

#include "NetworkExtension.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// The protocol between a session and its tunnel provider: one compact JSON object per line.
//
// session -> provider: {"cmd":"attach","profile":id}
//                      {"cmd":"start","profile":id,"options":{...},"configuration":{...}}
//                      {"cmd":"stop"}
//                      {"cmd":"message","id":n,"data":base64}
// provider -> session: {"event":"status","status":0..5,"connectedAt":ms?,"error":{"domain","code","message"}?}
//                      {"event":"reply","id":n,"data":base64|null}
namespace TunnelProviderWire {

// A longer line is refused and the connection dropped.
constexpr qsizetype maxLineLength = 1 << 20;

struct Command {
    enum class Kind { Attach, Start, Stop, Message };
    Kind kind = Kind::Stop;
    QString profile;
    QVariantMap options;
    QVariantMap configuration; // the profile's protocol: providerBundleIdentifier, serverAddress, providerConfiguration
    quint64 id = 0;
    QByteArray data;
};

struct Event {
    enum class Kind { Status, Reply };
    Kind kind = Kind::Status;
    NEVPNStatus status = NEVPNStatus::Disconnected;
    std::optional<qint64> connectedAtMs; // since the epoch
    std::optional<NEError> error;
    quint64 id = 0;
    std::optional<QByteArray> data;
};

QByteArray encode(const Command& command);
QByteArray encode(const Event& event);
// Strict: unknown kinds, missing or mistyped fields and trailing garbage give none with the reason.
std::optional<Command> decodeCommand(QByteArrayView line, QString* error = nullptr);
std::optional<Event> decodeEvent(QByteArrayView line, QString* error = nullptr);

// Splits a byte stream into lines; a line longer than maxLineLength marks the stream as broken.
class LineBuffer {
public:
    void append(const QByteArray& bytes);
    std::optional<QByteArray> takeLine();
    bool isBroken() const { return m_broken; }
    // Bytes of a line whose end has not come yet.
    bool holdsPartOfALine() const { return !m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
    bool m_broken = false;
};

} // namespace TunnelProviderWire
} // namespace platform
