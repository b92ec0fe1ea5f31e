#include "TVApproveSheet.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/RefusalLine.h"
#include "ui/SnapshotTextField.h"

#include <devices/DeviceApproveModel.h>
#include <devices/DeviceUserCode.h>

#include <Fonts.h>

#include <QVBoxLayout>

using StepKind = DeviceApproveModel::StepKind;

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

TVApproveSheet::TVApproveSheet(MacTheme& theme, DeviceApproveModel& model, std::function<void()> close, QWidget* parent)
    : AccountStepSheet(theme, close, nullptr, parent), m_model(&model), m_close(std::move(close))
{
    connect(&model, &DeviceApproveModel::stepChanged, this, &TVApproveSheet::rebuild);
    connect(&model, &DeviceApproveModel::twoFactorChanged, this, &TVApproveSheet::rebuild);
    connect(&model, &DeviceApproveModel::isWorkingChanged, this, [this] {
        if (m_model)
            setWorking(m_model->isWorking());
    });
    connect(&model, &DeviceApproveModel::noticeChanged, this, &TVApproveSheet::showNotice);
    connect(&model, &DeviceApproveModel::codeChanged, this, &TVApproveSheet::normalizeCode);
    connect(&model, &DeviceApproveModel::canShowChanged, this, &TVApproveSheet::refresh);
    // The scheme colours the device's lines.
    theme.follow(this, [this](design::OrvelColorScheme) { rebuild(); });
    showNotice();
    normalizeCode();
    setWorking(model.isWorking());
}

void TVApproveSheet::normalizeCode()
{
    if (!m_model)
        return;
    const QString code = m_model->code();
    const QString normalized = DeviceUserCode::normalized(code).left(kMaxCodeLength);
    // Writing back changes the code once more; the normalised text is then left as it is.
    if (normalized != code)
        m_model->setCode(normalized);
    else
        refresh();
}

std::optional<QString> TVApproveSheet::codeRefusal(const QString& entered)
{
    const QString normalized = DeviceUserCode::normalized(entered);
    for (const QChar c : normalized) {
        if (c != QLatin1Char('-') && !DeviceUserCode::alphabet().contains(c))
            return L10n(QStringLiteral("tv_approve_code_foreign"));
    }
    if (normalized.size() > kMaxCodeLength)
        return L10n(QStringLiteral("tv_approve_code_tooLong"));
    return std::nullopt;
}

void TVApproveSheet::showNotice()
{
    if (!m_model)
        return;
    const auto& notice = m_model->notice();
    if (!notice)
        setNotice(std::nullopt, std::nullopt, false);
    else
        setNotice(notice->key(), notice->serverText(), false);
}

void TVApproveSheet::buildStep()
{
    if (!m_model)
        return;
    const QPointer<DeviceApproveModel> model = m_model;
    const DeviceApproveModel::Step& step = model->step();
    setBack(step.kind == StepKind::twoFactor ? std::function<void()>([model] { if (model) model->cancelTwoFactor(); })
                                             : std::function<void()>());
    const bool dark = theme().isDark();
    switch (step.kind) {
    case StepKind::enterCode: {
        const auto show = [model] { if (model) model->show(); };
        addPart(new SheetSymbol(QStringLiteral("tv"), MacTheme::blue()));
        addTitle(QStringLiteral("tv_approve_menu"));
        addParagraph(L10n(QStringLiteral("tv_approve_enter_body")));
        MacSheetField* field = addField(QStringLiteral("tv_approve_code_placeholder"), MacSheetField::Options::code(),
                                        [model] { return model ? model->code() : QString(); },
                                        [model](const QString& text) { if (model) model->setCode(text); }, show);
        field->field()->setInputMethodHints(field->field()->inputMethodHints() | Qt::ImhNoPredictiveText
                                            | Qt::ImhNoAutoUppercase);
        // What the code cannot keep is cut or left to fail: the line says so at once.
        connect(field->field(), &QLineEdit::textEdited, field, [field](const QString& text) {
            if (const std::optional<QString> why = codeRefusal(text))
                field->refusalLine()->refuse(field->field(), *why);
            else
                field->refusalLine()->clear();
        });
        addPrimary(QStringLiteral("tv_approve_continue"), show, true, [model] { return model && model->canShow(); });
        return;
    }
    case StepKind::confirm: {
        addPart(new SheetSymbol(QStringLiteral("tv"), MacTheme::blue()));
        addTitle(QStringLiteral("tv_approve_title"));
        auto* device = new QWidget;
        auto* lines = new QVBoxLayout(device);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(plainLabel(step.info.deviceName, design::Font::system(17, QFont::DemiBold),
                                    dark ? MacTheme::frost() : MacTheme::ink()));
        lines->addWidget(plainLabel(step.info.platformName(), design::Font::system(13),
                                    dark ? MacTheme::slate() : MacTheme::gray()));
        addPart(device);
        addParagraph(L10n(QStringLiteral("tv_approve_warning")));
        addPrimary(QStringLiteral("tv_approve_approve"), [model] { if (model) model->approve(); });
        addSecondary(QStringLiteral("tv_approve_deny"), [model] { if (model) model->deny(); });
        return;
    }
    case StepKind::done:
        if (step.approved) {
            addPart(new SheetSymbol(QStringLiteral("checkmark.circle"), MacTheme::green()));
            addTitle(QStringLiteral("tv_approve_done"));
        } else {
            addPart(new SheetSymbol(QStringLiteral("xmark.circle"), MacTheme::red()));
            addTitle(QStringLiteral("tv_approve_denied"));
        }
        addPrimary(QStringLiteral("email_change_done_close"), m_close, false);
        return;
    case StepKind::twoFactor:
        addTwoFactor(model->twoFactor());
        return;
    }
}
