#pragma once

#include "stories/IntroStoryScene.h"

#include <QStringList>

// The locations story: the emblem inside two slowly turning rings of country flags that pop in
// one after another.
struct CountriesStoryScene {
    // Flag names of the outer (16) and inner (8) ring, in ring order.
    static const QStringList& outerFlags();
    static const QStringList& innerFlags();
    // The flag set's region code of a flag name ("United_States" -> "us"); empty when unknown.
    static QString regionCode(const QString& flagName);

    struct Placed {
        QPointF center;
        double side = 0;
        double appear = 0;
    };
    // Where flag i of a ring stands at this moment.
    static Placed flag(const StorySceneInputs& in, bool outer, int i);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
