#pragma once

#include "catalogue/Server.h"
#include "json/Json.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QMetaType>

#include <functional>

// One server of the catalogue, as a plain value.
//
// Invariant: connectIP() is none or a strict dotted-quad IPv4 address without surrounding blanks;
// every constructor and reader enforces it.
class ServerDescriptor final : public Server {
public:
    ServerDescriptor() = default;
    ServerDescriptor(QString country, QString address, QString flag, QString remoteId, bool isDefault,
                     std::optional<QString> wireguardPublicKey = std::nullopt,
                     std::optional<QString> connectIP = std::nullopt,
                     std::optional<SpareMode> spare = std::nullopt);
    // Copies the eight properties of any server.
    explicit ServerDescriptor(const Server& server);
    ServerDescriptor(const ServerDescriptor&) = default;
    ServerDescriptor& operator=(const ServerDescriptor&) = default;

    QString country() const override { return m_country; }
    QString address() const override { return m_address; }
    QString flag() const override { return m_flag; }
    QString remoteId() const override { return m_remoteId; }
    bool isDefault() const override { return m_isDefault; }
    std::optional<QString> wireguardPublicKey() const override { return m_wireguardPublicKey; }
    std::optional<QString> connectIP() const override { return m_connectIP; }
    std::optional<SpareMode> spare() const override { return m_spare; }

    // The flag name of a flag address: its last path component without extension, read as a URL;
    // empty when the text is not a valid URL.
    static QString flagName(const QString& flag);
    // The asset name of the server's flag picture: "Flags/" and the flag name of its flag address;
    // none when the name is empty or the catalogue has no picture of that name.
    std::optional<QString> flagAssetName(const std::function<bool(const QString& assetName)>& catalogueHasImage) const;

    // The shape of a stored favourite: no connect IP and no spare mode.
    ServerDescriptor withoutConnectIP() const;
    ServerDescriptor withIsDefault(bool isDefault) const;

    // The API's descriptor object, read with the library's strict decoder (json::decode<...>).
    // Required: "title", "address", "flag", "remoteid" (texts); "wgpubkey" and "isDefault" fail the
    // descriptor when present with the wrong kind; "ip" and "spare" are read leniently.
    static ServerDescriptor decode(const json::Object& object);
    QJsonObject toJson() const;

    // The server cache file: a JSON array with one dictionary per server ("address", "title",
    // "flag", "remoteId", "isDefault", and "wireguardPublicKey", "ip", "spare" when present).
    // "isDefault" is written true exactly for the servers at defaultAddress: the catalogue records
    // its current default by address, not by the records' own flags.
    static QByteArray cacheFileBytes(const QList<ServerDescriptor>& servers, const std::optional<QString>& defaultAddress);
    // The servers of cache file bytes, in file order; entries that do not read are skipped, and
    // bytes that are not a JSON array give none.
    static QList<ServerDescriptor> fromCacheFileBytes(const QByteArray& bytes);
    // One dictionary of the cache file; none when a required key is missing or of the wrong kind.
    static std::optional<ServerDescriptor> fromCacheEntry(const QJsonValue& entry);

    // Trims blanks (Unicode space separators and the tab, not line breaks) and keeps the text only
    // when it is a strict dotted-quad IPv4 address.
    static std::optional<QString> normalisedConnectIP(const std::optional<QString>& candidate);
    static QString trimmedBlanks(const QString& text);

    // Stable sort by country, comparing Unicode scalar values of the canonically composed texts
    // (not locale rules, case-sensitive). This is the order of every list shown to the user.
    static void sortByCountry(QList<ServerDescriptor>& servers);
    static QList<ServerDescriptor> sortedByCountry(QList<ServerDescriptor> servers);
    // Negative, zero or positive as a sorts before, equal to or after b by scalar values.
    static int compareScalarValues(const QString& a, const QString& b);
    // Exact text equality that counts canonically equivalent texts as equal.
    static bool sameText(const QString& a, const QString& b);

    friend bool operator==(const ServerDescriptor& a, const ServerDescriptor& b);
    friend bool operator!=(const ServerDescriptor& a, const ServerDescriptor& b) { return !(a == b); }
    friend size_t qHash(const ServerDescriptor& server, size_t seed) noexcept;

private:
    QString m_country;
    QString m_address;
    QString m_flag;
    QString m_remoteId;
    bool m_isDefault = false;
    std::optional<QString> m_wireguardPublicKey;
    std::optional<QString> m_connectIP;
    std::optional<SpareMode> m_spare;
};

Q_DECLARE_METATYPE(ServerDescriptor)
