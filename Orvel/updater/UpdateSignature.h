#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVersionNumber>

#include <optional>

// The check that a downloaded update is a release of the maker's, of the version it is offered as.
// A release carries two Ed25519 signatures (libsodium's detached form), both by the maker's key:
// one over the whole file, and one over the release statement, which binds the version to the
// file's SHA-256. The file's signature alone would let an old release pass for a newer one, as the
// version comes from the feed. scripts/sign-release makes both.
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
        unboundVersion,   // the feed gives no signature binding the version to the file
        wrongVersion,     // the release signature does not cover this version with these bytes
        notNewer,         // the release is not newer than the running version
        unreadable,       // the downloaded file cannot be read
    };

    // The configured public key (32 bytes), or none when it is missing or malformed.
    static std::optional<QByteArray> publicKey();

    static Verdict verify(QByteArrayView data, const QString& signatureBase64, const std::optional<QByteArray>& key);

    // What the release signature covers: "orvel-release", the version as QVersionNumber writes it
    // and the lower-case hex SHA-256 of the file, each followed by a line feed.
    static QByteArray releaseStatement(const QVersionNumber& version, QByteArrayView sha256);

    struct Release {
        QVersionNumber version;
        QString fileSignature;
        QString releaseSignature;
    };
    // The refusal that needs no bytes: no key, or a signature missing; none when the file decides.
    static std::optional<Verdict> refusalBeforeDownload(const Release& release, const std::optional<QByteArray>& key);
    // Both signatures of a downloaded file, mapped rather than copied into memory.
    static Verdict verifyRelease(const QString& path, const Release& release, const std::optional<QByteArray>& key);

    // What the user is told when the update is refused; empty for `valid`.
    static QString refusal(Verdict verdict);
};
