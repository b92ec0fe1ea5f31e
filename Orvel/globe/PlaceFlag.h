#pragma once

#include "globe/GlobePlace.h"

#include <QImage>
#include <QPointF>

class QPainter;

// The round flag badge that marks a place on the globe: the server's flag ringed in white (in the
// ring colour for a dedicated place), with a small person badge for a dedicated place or a heart
// for a favourite. Badges are drawn from pictures prepared once per look and pixel size, so a
// frame with many of them costs one image draw each.
struct PlaceFlag {
    GlobePlace place;
    qreal size = 22;       // diameter, points
    bool isHovered = false;
    bool isSelected = false; // the drawing does not depend on it
    bool isDark = false;

    static constexpr double kHoverSeconds = 0.12;
    static constexpr qreal kHoverScale = 1.25;

    // The ring around a dedicated place's flag and behind its person badge.
    static QColor ringColor(bool isDark);
    static qreal ringWidth(qreal size, bool isDedicated);
    static qreal shadowRadius(qreal size) { return size <= 24 ? 2 : 3; }

    // The hover growth at time t of a hover that changed at `changedAt` (towards `isHovered`):
    // an ease-out from the other scale over 0.12 s.
    static qreal hoverScale(bool isHovered, double changedAt, double t);

    // Draws the badge centred on `centre`, scaled about it by `scale` and at `opacity`.
    static void draw(QPainter& painter, const PlaceFlag& flag, QPointF centre, qreal scale = 1, qreal opacity = 1);
    // The prepared picture at that pixel ratio: the badge with its shadow and overlays, room for
    // the hover growth around it, centred in the picture.
    static QImage picture(const PlaceFlag& flag, qreal devicePixelRatio);
};
