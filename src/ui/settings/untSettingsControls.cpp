#include "ui/settings/untSettingsControls.h"

#include "ui/settings/untSettingsBinders.h"

#include <QGridLayout>
#include <QGroupBox>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>

namespace pictorum {

TWrapCheckBox::TWrapCheckBox(const QString &text, QWidget *parent) : QCheckBox(parent)
{
    caption_ = new QLabel(text, this);
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Clicks on the caption reach the box, as on a plain check box.
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString TWrapCheckBox::text() const
{
    return caption_->text();
}

void TWrapCheckBox::setText(const QString &text)
{
    caption_->setText(text);
    updateGeometry();
}

int TWrapCheckBox::indicatorSpace() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this)
           + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this) + 2;
}

QSize TWrapCheckBox::sizeHint() const
{
    // The caption on one line, up to a width where a paragraph reads better.
    const int line = indicatorSpace() + caption_->fontMetrics().horizontalAdvance(caption_->text()) + 2;
    const int width = std::min(400, line);
    return {width, heightForWidth(width)};
}

int TWrapCheckBox::indicatorHeight() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    return style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this) + 4;
}

QSize TWrapCheckBox::minimumSizeHint() const
{
    return {indicatorSpace() + 80, indicatorHeight()};
}

int TWrapCheckBox::heightForWidth(int width) const
{
    const int text = caption_->heightForWidth(std::max(1, width - indicatorSpace()));
    return std::max(text, indicatorHeight());
}

void TWrapCheckBox::resizeEvent(QResizeEvent *event)
{
    QCheckBox::resizeEvent(event);
    const int left = indicatorSpace();
    caption_->setGeometry(left, 0, width() - left, height());
}

QGroupBox *namedGroup(const QString &title, const char *name, QWidget *parent)
{
    return named(new QGroupBox(title, parent), name);
}

QLabel *namedLabel(const QString &text, const char *name, QWidget *parent)
{
    return named(new QLabel(text, parent), name);
}

QCheckBox *namedCheckBox(const QString &text, const char *name, QWidget *parent)
{
    return named(new QCheckBox(text, parent), name);
}

QLineEdit *namedLineEdit(const char *name, QWidget *parent)
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

TextFieldWidgets addTextFieldRow(QGridLayout *grid, int line, const TextFieldRow &row, SettingsBinder &binder,
                                 QWidget *parent)
{
    QLabel *label = namedLabel(QString::fromUtf8(row.caption), row.labelName, parent);
    grid->addWidget(label, line, 0);
    QLineEdit *edit = namedLineEdit(row.name, parent);
    if (row.secret)
        edit->setEchoMode(QLineEdit::Password);
    binder.bind(edit, row.key);
    grid->addWidget(edit, line, 1);
    return {label, edit};
}

QLabel *namedPicture(const char *resource, const char *name, int size, QWidget *parent)
{
    auto *image = namedLabel(QString(), name, parent);
    image->setPixmap(QPixmap(QString::fromLatin1(resource)));
    image->setFixedSize(size, size);
    image->setScaledContents(true);
    return image;
}

} // namespace pictorum
