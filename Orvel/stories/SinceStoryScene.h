#pragma once

#include "stories/IntroStoryScene.h"

// The last story: the emblem under a year counter running from 2010 to this year and over a
// user counter climbing to a million, with 48 people popping in on three turning rings.
struct SinceStoryScene {
    struct Ring {
        int people;
        double radius;
        double side;
        double turn; // seconds a turn; negative turns the other way
    };
    static const std::array<Ring, 3>& rings();
    static int totalPeople();

    // Numbers in the application's language: the count with grouping, the year without.
    static QString formatCount(qint64 n);
    static QString formatYear(int year);

    // What the two chips show at scene time t in a given current year.
    static QString yearText(double t, int currentYear);
    static QString countText(double t);

    static void draw(QPainter& painter, const StorySceneInputs& in);
};
