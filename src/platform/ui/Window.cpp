#include "Window.h"

#include <QCloseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Application.h"
#include "ViewController.h"
#include "WindowDelegate.h"
#include "platform/NotificationCenter.h"

namespace velkor::platform {

namespace {

Qt::WindowFlags flagsFor(Window::Kind kind) {
    return kind == Window::Kind::Sheet ? Qt::Sheet : Qt::Window;
}

}  // namespace

Window::Window(Kind kind, QWidget* parent) : QWidget(parent, flagsFor(kind)), kind_(kind) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (kind == Kind::Sheet) {
        setWindowModality(Qt::WindowModal);
    } else if (kind == Kind::Modal) {
        setWindowModality(Qt::ApplicationModal);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Application::shared().windowCreated(this);
}

Window::~Window() {
    Application::shared().windowDestroyed(this);
}

void Window::setContentViewController(ViewController* controller) {
    if (content_ != nullptr) {
        delete content_;
    }
    content_ = controller;
    if (controller == nullptr) {
        return;
    }
    layout()->addWidget(controller);
    if (!controller->windowTitle().isEmpty()) {
        setWindowTitle(controller->windowTitle());
    }
    resize(controller->sizeHint().expandedTo(controller->size()));
    controller->loadViewIfNeeded();
}

void Window::closeWindow() {
    closeWithoutAsking_ = true;
    close();
    closeWithoutAsking_ = false;
}

void Window::performClose() {
    close();
}

void Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (closed_) {
        return;
    }
    Application::shared().windowShown(this);
    if (content_ != nullptr) {
        content_->viewWillAppear();
    }
    // The controller hears viewDidAppear once the window is up, as a new turn of the loop.
    QTimer::singleShot(0, this, [this]() {
        if (isOpen() && content_ != nullptr) {
            content_->viewDidAppear();
        }
    });
}

void Window::closeEvent(QCloseEvent* event) {
    if (closing_ || closed_) {
        event->ignore();
        return;
    }
    if (!closeWithoutAsking_ && delegate_ != nullptr && !delegate_->windowShouldClose(this)) {
        event->ignore();
        return;
    }
    closing_ = true;
    NotificationCenter::defaultCenter().post(kWindowWillCloseNotification, this);
    if (content_ != nullptr) {
        content_->viewWillDisappear();
    }
    closed_ = true;
    closing_ = false;
    event->accept();
    hide();
    if (content_ != nullptr) {
        content_->viewDidDisappear();
    }
    Application::shared().windowClosed(this);
}

void Window::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isOpen()) {
        Application::shared().windowShown(this);
    }
}

}  // namespace velkor::platform
