#include "platform/Workspace.h"

#include <gtest/gtest.h>

using velkor::platform::Workspace;

namespace {

TEST(Workspace, InvalidUrlIsNotOpened) {
    EXPECT_FALSE(Workspace::openURL(QUrl("http://exa mple.com/%zz", QUrl::StrictMode)));
    EXPECT_FALSE(Workspace::openURL(QUrl()));
}

TEST(Workspace, ReplacedOpenerReceivesTheUrl) {
    QUrl opened;
    auto previous = Workspace::setOpenUrlHandler([&](const QUrl& url) {
        opened = url;
        return true;
    });
    const QUrl launch("velkorviewer://connect?rmsip=127.0.0.1&port=443");
    EXPECT_TRUE(Workspace::openURL(launch));
    EXPECT_EQ(opened, launch);
    Workspace::setOpenUrlHandler(previous);
}

}  // namespace
