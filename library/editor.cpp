#include "window/rigbay.h"

#include "library/numeric_panel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

NumericPanel::NumericPanel(QWidget* parent) : QWidget(parent) {}

std::pair<QWidget*, QVBoxLayout*> Rigbay::editor_page(const QString& heading, const QString& subtitle)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(65, 10, 65, 0);
    auto* heading_label = new QLabel(heading);
    heading_label->setObjectName(QStringLiteral("pageTitle"));
    heading_label->setAlignment(Qt::AlignCenter);
    auto* sub = new QLabel(subtitle);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    auto* body = new QVBoxLayout(inner);
    body->setSpacing(12);
    body->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);
    layout->addWidget(heading_label);
    layout->addWidget(sub);
    layout->addWidget(scroll, 1);
    return {page, body};
}

void Rigbay::section(QVBoxLayout* layout, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("section"));
    layout->addWidget(label);
}

QWidget* Rigbay::build_bike_page()
{
    return editor_page(QStringLiteral("BIKE SETUP"), QStringLiteral("BIKE, GRAPHICS, GEAR & TUNING")).first;
}

QWidget* Rigbay::build_rider_page()
{
    return new QWidget;
}

void Rigbay::set_numeric(NumericPanel*, const QString&) {}

QString Rigbay::get_value(QWidget* editor) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    return {};
}

void Rigbay::load_camera_from_game() {}

void Rigbay::refresh_content() {}
