/*
 * Redirects descriptor 1 to a temporary file around the call, then returns what landed there.
 */
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// What a call writes to standard output.
template <typename Fn>
QByteArray capturedStdout(Fn&& fn)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    fn();
    // Buffered output must reach the file before descriptor 1 moves back.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}
