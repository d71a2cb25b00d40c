#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace Ui {
class LoginErrorViewController;
}

namespace velkor::agent {

// The login error view, opened by the login progress view when the server refuses the login.
// Its confirm button closes the view and posts "vk_closeRMSNetwork", which takes the technician
// back to the login window. Main thread only.
class LoginErrorViewController : public platform::ViewController {
    Q_OBJECT

public:
    explicit LoginErrorViewController(QWidget* parent = nullptr);
    ~LoginErrorViewController() override;

    void viewDidLoad() override;
    void confirmButtonClicked();

private:
    std::unique_ptr<Ui::LoginErrorViewController> ui;
};

}  // namespace velkor::agent
