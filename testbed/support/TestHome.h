#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testbed {

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object,
// so a test never reads or writes the real user's settings, keychain or caches.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString runtimeDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[6];
};

} // namespace testbed
