#pragma once

#include <QWidget>

#include <optional>

// The frame of the sign-in fields: a paper-coloured capsule 280 points wide (44 high unless told)
// holding one control with 18 points on either side, drawn in the light scheme's charcoal in both
// schemes.
class LoginFieldChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kDefaultHeight = 44;
    static constexpr int kPadding = 18;

    explicit LoginFieldChrome(QWidget* content, std::optional<int> height = std::nullopt, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};
