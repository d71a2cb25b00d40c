#include "Alert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace velkor::platform {

const char* const Alert::kObjectName = "alertSheet";

namespace {

QMessageBox::Icon iconFor(Alert::Style style) {
    switch (style) {
        case Alert::Style::Informational:
            return QMessageBox::Information;
        case Alert::Style::Critical:
            return QMessageBox::Critical;
        case Alert::Style::Warning:
            break;
    }
    return QMessageBox::Warning;
}

}  // namespace

QString Alert::buttonObjectName(int response) {
    return QStringLiteral("alertButton%1").arg(response);
}

QMessageBox* Alert::beginSheetModalForWindow(QWidget* window,
                                             std::function<void(int)> completion) const {
    auto* box = new QMessageBox(window);
    box->setObjectName(QLatin1String(kObjectName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(iconFor(style_));
    box->setText(messageText_);
    box->setInformativeText(informativeText_);
    box->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    const QStringList titles = buttons_.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons_;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // The first button on the accept side and the second on the reject side put the first
        // rightmost, the second to its left, the usual order of a sheet's answers.
        const QMessageBox::ButtonRole role = i == 0   ? QMessageBox::AcceptRole
                                             : i == 1 ? QMessageBox::RejectRole
                                                      : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(titles.at(i), role);
        button->setObjectName(buttonObjectName(kFirstButtonReturn + static_cast<int>(i)));
        buttons.append(button);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box->setEscapeButton(buttons.size() > 1 ? buttons.at(1) : buttons.first());

    // Answered once: by the button clicked, or kAbortResponse when the box goes away unanswered.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, completion](int response) {
        if (*answered) {
            return;
        }
        *answered = true;
        if (completion) {
            completion(response);
        }
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, finish](int) {
        const qsizetype index = buttons.indexOf(box->clickedButton());
        finish(index < 0 ? kAbortResponse : kFirstButtonReturn + static_cast<int>(index));
    });
    QObject::connect(box, &QObject::destroyed, [finish]() { finish(kAbortResponse); });
    if (window != nullptr) {
        box->open();  // window-modal on its parent
    } else {
        box->show();
    }
    return box;
}

}  // namespace velkor::platform
