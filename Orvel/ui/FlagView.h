#pragma once

#include <QCache>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace ui {

// A country flag as a small round badge: the catalogue's flag picture cut free of its margin,
// resampled once to the exact pixel size and cached, clipped to a circle and ringed by a faint
// hairline. Without a flag, or when its picture cannot be had, a globe symbol stands in.
class FlagView final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QString> assetName; // "Flags/<flag name>"
        qreal size = 24;
        qreal displayScale = 1;
        bool isDark = false; // the globe's secondary colour follows the scheme
    };

    // Flag pictures cut and resampled for badges, kept by name and pixel size. The least
    // recently used are dropped once the pictures kept pass the byte budget.
    class Cache {
    public:
        explicit Cache(qsizetype budgetBytes);

        // The prepared picture: none when the pixel size is not above 0 or the catalogue has no
        // picture of that name. Its pixel ratio makes it draw at size x size points.
        QImage image(const QString& assetName, qreal size, qreal scale);
        bool contains(const QString& assetName, int pixels) const;
        int count() const { return int(m_images.count()); }
        qsizetype bytes() const { return m_images.totalCost(); }
        qsizetype budget() const { return m_images.maxCost(); }

    private:
        QCache<QString, QImage> m_images;
    };

    static constexpr qsizetype kCacheBudgetBytes = 8 * 1024 * 1024;
    static Cache& cache();

    // Whether the catalogue has a picture of that asset name ("Flags/Germany").
    static bool catalogueHasImage(const QString& assetName);
    // The flag set's code behind an asset name; empty for a name the catalogue lacks.
    static QString flagCode(const QString& assetName);

    // Pixels on a side for a size and display scale (scales below 1 count as 1), rounded.
    static int pixelSize(qreal size, qreal scale);
    // The part of a catalogue picture kept: 11/128 of its width cut from every side.
    static QRect crop(const QSize& picture);
    static QString cacheKey(const QString& assetName, int pixels);
    // The prepared picture from the shared cache.
    static QImage flagImage(const QString& assetName, qreal size, qreal scale);

    // Draws the badge into (0, 0, size, size).
    static void draw(QPainter& painter, const Inputs& inputs);

    FlagView(std::optional<QString> assetName, qreal size, QWidget* parent = nullptr);

    const std::optional<QString>& assetName() const { return m_inputs.assetName; }
    void setAssetName(const std::optional<QString>& assetName);
    void setDark(bool dark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The badge as last drawn, and what it was drawn from.
    struct Picture {
        struct Look {
            qint64 flag; // the flag picture's cache key; 0 for none
            bool isDark;
            qreal size;
            qreal scale;
            bool operator==(const Look&) const = default;
        } look;
        QImage image;
    };

    Inputs m_inputs;
    std::optional<Picture> m_picture;
};

} // namespace ui
