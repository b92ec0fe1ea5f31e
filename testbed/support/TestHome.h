#pragma once

#include "ScopedEnv.h"
#include "SocketTempDir.h"

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace testbed {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object,
// so a test never reads or writes the real user's settings, keychain or caches. The runtime
// folder, which holds sockets, is a short one of its own (see SocketTempDir).
class TestHome {
public:
    TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString runtimeDir() const { return m_runtime.path(); }

private:
    QTemporaryDir m_dir;
    SocketTempDir m_runtime;
    std::optional<ScopedEnv> m_variables[6]; // restored before the folder goes
};

} // namespace testbed
