/*
 * Decides whether a downloaded release may be installed, using two Ed25519 signatures made with
 * one key. The first covers the file's bytes; the second covers a short statement that ties the
 * file's SHA-256 to its version. refusalBeforeDownload() finds what is missing without needing the
 * file, and verifyRelease() repeats that test before it checks both signatures. Each outcome is a
 * Verdict, which refusal() turns into text for the user.
 */
#include "UpdateSignature.h"

#include "resources/L10n.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

#ifndef ORVEL_UPDATE_PUBLIC_KEY
#define ORVEL_UPDATE_PUBLIC_KEY ""
#endif

namespace {

// Decoding is strict: one foreign character or a wrong length gives nothing, where Qt's default
// would skip the character. A 64-byte signature, for example, has to arrive as 88 padded
// characters.
std::optional<QByteArray> decodeExactly(const QString& base64, qsizetype size)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

std::optional<QByteArray> UpdateSignature::publicKey()
{
    QString text = qEnvironmentVariable("ORVEL_UPDATE_PUBLIC_KEY");
    // Only an empty variable falls back to the build's key. One that is set but malformed gives no
    // key at all, and updates are then refused.
    if (text.isEmpty())
        text = QStringLiteral(ORVEL_UPDATE_PUBLIC_KEY);
    return decodeExactly(text, crypto_sign_PUBLICKEYBYTES);
}

UpdateSignature::Verdict UpdateSignature::verify(QByteArrayView data, const QString& signatureBase64,
                                                 const std::optional<QByteArray>& key)
{
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return Verdict::noPublicKey;
    if (signatureBase64.trimmed().isEmpty())
        return Verdict::missingSignature;
    const std::optional<QByteArray> signature = decodeExactly(signatureBase64, crypto_sign_BYTES);
    // sodium_init() returns 1 when it has already run, so only a negative value is a failure. It
    // is reported as a bad signature, so that nothing passes unchecked.
    if (!signature || sodium_init() < 0)
        return Verdict::badSignature;
    const int result = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                                   reinterpret_cast<const unsigned char*>(data.data()),
                                                   static_cast<unsigned long long>(data.size()),
                                                   reinterpret_cast<const unsigned char*>(key->constData()));
    return result == 0 ? Verdict::valid : Verdict::badSignature;
}

QByteArray UpdateSignature::releaseStatement(const QVersionNumber& version, QByteArrayView sha256)
{
    // These exact bytes are what gets signed, so any change here invalidates existing release
    // signatures. Version 2.4.1 gives three lines: the fixed word, 2.4.1 and 64 lower-case hex
    // digits, each ended by a newline.
    return QByteArrayLiteral("orvel-release\n") + version.toString().toLatin1() + '\n' + sha256.toByteArray().toHex() + '\n';
}

std::optional<UpdateSignature::Verdict> UpdateSignature::refusalBeforeDownload(const Release& release,
                                                                              const std::optional<QByteArray>& key)
{
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        return Verdict::noPublicKey;
    if (release.fileSignature.trimmed().isEmpty())
        return Verdict::missingSignature;
    if (release.releaseSignature.trimmed().isEmpty())
        return Verdict::unboundVersion;
    return std::nullopt;
}

UpdateSignature::Verdict UpdateSignature::verifyRelease(const QString& path, const Release& release,
                                                        const std::optional<QByteArray>& key)
{
    if (const std::optional<Verdict> refused = refusalBeforeDownload(release, key))
        return *refused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::unreadable;
    uchar* mapped = nullptr;
    // An empty file cannot be mapped, so it skips the mapping and is verified as an empty view.
    if (file.size() > 0 && !(mapped = file.map(0, file.size())))
        return Verdict::unreadable;
    const QByteArrayView data(mapped, mapped ? file.size() : 0);
    Verdict verdict = verify(data, release.fileSignature, key);
    if (verdict == Verdict::valid) {
        // The file's own signature says nothing about its version. An older, properly signed file
        // offered under a higher number passes the first test and is stopped here, because the
        // statement differs.
        const QByteArray statement = releaseStatement(release.version, QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        if (verify(statement, release.releaseSignature, key) != Verdict::valid)
            verdict = Verdict::wrongVersion;
    }
    // The view points into the mapping, so this has to wait until both the signature and the hash
    // have been computed.
    if (mapped)
        file.unmap(mapped);
    return verdict;
}

QString UpdateSignature::refusal(Verdict verdict)
{
    const auto text = [](const char* key) { return L10n(QString::fromLatin1(key), l10n::direct); };
    // There is no default case, so a compiler can warn when a new Verdict has no text here.
    switch (verdict) {
    case Verdict::valid:
        return {};
    case Verdict::noPublicKey:
        return text("updateRefusedNoKey");
    case Verdict::missingSignature:
        return text("updateRefusedUnsigned");
    case Verdict::badSignature:
        return text("updateRefusedBadSignature");
    case Verdict::unboundVersion:
        return text("updateRefusedUnboundVersion");
    case Verdict::wrongVersion:
        return text("updateRefusedWrongVersion");
    case Verdict::notNewer:
        return text("updateRefusedNotNewer");
    case Verdict::unreadable:
        return text("updateRefusedUnreadable");
    }
    return {};
}
