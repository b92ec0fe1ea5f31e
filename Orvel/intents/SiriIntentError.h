#pragma once

#include <QString>

#include <optional>

// Why a voice-intent action did not do what was asked; each case carries the text shown to the user.
class SiriIntentError {
public:
    enum class Kind {
        failed,          // the tunnel did not come up
        signedOut,       // not signed in, or no model within the wait
        noServer,        // nothing to connect
        unknownLocation, // the location is no longer among the model's servers
    };

    static SiriIntentError failed(std::optional<QString> name) { return {Kind::failed, std::move(name)}; }
    static SiriIntentError signedOut() { return {Kind::signedOut, std::nullopt}; }
    static SiriIntentError noServer() { return {Kind::noServer, std::nullopt}; }
    static SiriIntentError unknownLocation() { return {Kind::unknownLocation, std::nullopt}; }

    Kind kind() const { return m_kind; }
    // The server named by `failed`; none when the action had neither a selected server nor a location.
    std::optional<QString> name() const { return m_name; }

    QString text() const;

    friend bool operator==(const SiriIntentError& a, const SiriIntentError& b)
    {
        return a.m_kind == b.m_kind && a.m_name == b.m_name;
    }

private:
    SiriIntentError(Kind kind, std::optional<QString> name)
        : m_kind(kind)
        , m_name(std::move(name))
    {
    }

    Kind m_kind;
    std::optional<QString> m_name;
};
