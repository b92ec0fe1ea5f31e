#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The check that a downloaded update comes from the maker: an Ed25519 signature (libsodium's
// detached form) over the whole file, against the maker's public key.
//
// The public key is a setting, never a literal in code: ORVEL_UPDATE_PUBLIC_KEY from the
// environment, else the build setting of the same name (CMake cache), as the base64 text of the
// 32-byte key. Without a usable key no update is ever installed.
class UpdateSignature {
public:
    UpdateSignature() = delete;

    enum class Verdict {
        valid,
        noPublicKey,      // no usable key configured
        missingSignature, // the feed gives no signature for the file
        badSignature,     // malformed, or not the maker's signature of these bytes
        unreadable,       // the downloaded file cannot be read
    };

    // The configured public key (32 bytes), or none when it is missing or malformed.
    static std::optional<QByteArray> publicKey();

    static Verdict verify(QByteArrayView data, const QString& signatureBase64, const std::optional<QByteArray>& key);
    // The same over a file, mapped rather than copied into memory.
    static Verdict verifyFile(const QString& path, const QString& signatureBase64, const std::optional<QByteArray>& key);

    // What the user is told when the update is refused; empty for `valid`.
    static QString refusal(Verdict verdict);
};
