#pragma once

#include <QString>
#include <QWidget>

// The picture of an announcement page: a named image of the app's resources fitted (aspect kept,
// centred) into a fixed frame. Decorative: assistive technology does not see it. An empty or
// unknown name leaves the frame clear.
class AnnouncementPicture final : public QWidget {
    Q_OBJECT
public:
    AnnouncementPicture(const QString& name, QSize frame, QWidget* parent = nullptr);

    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};
