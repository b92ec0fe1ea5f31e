#include "UpdateSignature.h"

#include <QFile>

#include <sodium.h>

#ifndef ORVEL_UPDATE_PUBLIC_KEY
#define ORVEL_UPDATE_PUBLIC_KEY ""
#endif

namespace {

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
    if (!signature || sodium_init() < 0)
        return Verdict::badSignature;
    const int result = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                                   reinterpret_cast<const unsigned char*>(data.data()),
                                                   static_cast<unsigned long long>(data.size()),
                                                   reinterpret_cast<const unsigned char*>(key->constData()));
    return result == 0 ? Verdict::valid : Verdict::badSignature;
}

UpdateSignature::Verdict UpdateSignature::verifyFile(const QString& path, const QString& signatureBase64,
                                                     const std::optional<QByteArray>& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::unreadable;
    if (file.size() == 0)
        return verify(QByteArrayView(), signatureBase64, key);
    uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return Verdict::unreadable;
    const Verdict verdict = verify(QByteArrayView(mapped, file.size()), signatureBase64, key);
    file.unmap(mapped);
    return verdict;
}

QString UpdateSignature::refusal(Verdict verdict)
{
    switch (verdict) {
    case Verdict::valid:
        return {};
    case Verdict::noPublicKey:
        return QStringLiteral("Updates cannot be verified because no update signing key is set up, so this update was not installed.");
    case Verdict::missingSignature:
        return QStringLiteral("The update is not signed, so it was not installed.");
    case Verdict::badSignature:
        return QStringLiteral("The update's signature is not valid, so it was not installed.");
    case Verdict::unreadable:
        return QStringLiteral("The downloaded update could not be read, so it was not installed.");
    }
    return {};
}
