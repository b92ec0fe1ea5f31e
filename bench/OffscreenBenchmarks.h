#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>

// The main of a benchmark in a Qt application of the given type: every benchmark the command
// line selects, on the platform the environment names.
template <class Application>
int runQtBenchmarks(int argc, char** argv)
{
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The main of a benchmark that draws: the offscreen platform (no display needed), the given Qt
// application type, then every benchmark the command line selects.
template <class Application>
int runOffscreenBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runQtBenchmarks<Application>(argc, argv);
}
