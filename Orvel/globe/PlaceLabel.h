#pragma once

#include "globe/GlobePlace.h"

#include <QPointF>
#include <QSizeF>

class QPainter;

// The name label of the place under the pointer: its flag and its title in capitals, white on a
// sky-blue capsule. The title is the server's own text, drawn as plain text, never wrapped.
struct PlaceLabel {
    GlobePlace place;

    static constexpr qreal kHeight = 28;
    static constexpr qreal kFlagSize = 16;

    // The text shown: the server's title, upper-cased, verbatim otherwise.
    static QString text(const GlobePlace& place);
    // The label's size at its natural width.
    static QSizeF size(const GlobePlace& place);
    // Draws the label centred on `centre`.
    static void draw(QPainter& painter, const PlaceLabel& label, QPointF centre);
};
