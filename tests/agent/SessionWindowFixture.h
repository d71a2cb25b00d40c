#pragma once

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "AgentTestFixture.h"
#include "WaitUntil.h"
#include "agent/AgentKeys.h"
#include "agent/VKSessionTableModel.h"
#include "agent/VKVelkorAgentViewController.h"
#include "server_link/RmsRecords.h"

namespace velkor::test {

// The session window after the login road, against the sim's management server: the process's
// RMSProtocol logs in, fetches the site address and the first session, and the session window
// opens through its segue, so its receive loop reads from the sim.
class SessionWindowFixture : public AgentTestFixture {
protected:
    using Controller = agent::VKVelkorAgentViewController;

    void SetUp() override {
        AgentTestFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        server_link::RMSProtocol::getInstance()->setLaunchPause([] {});
    }

    // Logs in (with six waiting sessions allowed or not) and opens the session window, with the
    // first session the login road creates or with an empty table.
    Controller* openSessionWindow(bool sixSessions = true, bool requestUrl = true,
                                  bool firstSession = true) {
        rms.setLoginOutcome(sim::RmsServer::LoginOutcome::accepted(sixSessions));
        rms.clearReceived();
        server_link::RMSProtocol* protocol = server_link::RMSProtocol::getInstance();
        EXPECT_EQ(protocol->login("tech01", "secret"), 0);
        if (requestUrl) {
            EXPECT_EQ(protocol->requestUrl(), 0);
        }
        if (firstSession) {
            EXPECT_EQ(protocol->createShortSession(), 0);
            // The server notes a request once answered; wait for it, so a test that clears the
            // received records afterwards starts from an empty list.
            EXPECT_TRUE(rms.waitForRecord(server_link::TMS_LS_CREATE_SESSION, kWait));
        }
        EXPECT_TRUE(rms.waitForTechnician(kWait));
        platform::Storyboard::main().performSegue(QLatin1String(agent::kVelkorAgentViewSegue),
                                                  nullptr);
        Controller* controller = openController<Controller>();
        EXPECT_NE(controller, nullptr);
        spinEventLoop();  // viewDidAppear
        return controller;
    }

    // Clicks the create button until the table holds rows rows.
    static bool createSessionsUntil(Controller* controller, int rows) {
        while (controller->numberOfRowsInTableView() < rows) {
            const int before = controller->numberOfRowsInTableView();
            controller->createSessionButton()->click();
            if (!waitUntil([&]() { return controller->numberOfRowsInTableView() > before; })) {
                return false;
            }
        }
        return true;
    }

    // Selects exactly these rows as the technician would.
    static void selectRows(Controller* controller, const std::vector<int>& rows) {
        QItemSelectionModel* selection = controller->velkorAgentTableView()->selectionModel();
        selection->clearSelection();
        for (const int row : rows) {
            selection->select(controller->tableModel()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    static QList<int> viewSelectedRows(Controller* controller) {
        QList<int> rows;
        for (const QModelIndex& index :
             controller->velkorAgentTableView()->selectionModel()->selectedRows()) {
            rows.append(index.row());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The text the table shows in a cell.
    static QString cellText(Controller* controller, int row, const char* column) {
        const int col =
            static_cast<int>(agent::VKSessionTableModel::columnIdentifiers().indexOf(column));
        auto* model = controller->tableModel();
        return model->data(model->index(row, col), Qt::DisplayRole).toString();
    }

    // The access code of the session shown in row.
    static std::int32_t accessCodeOfRow(Controller* controller, int row) {
        return server_link::SessionInfo::getInstance()
            .getAccessCode(controller->sessionCouponCode().value(row))
            .toInt();
    }

    // Access codes of the delete requests (733) the server received, in order.
    std::vector<std::int32_t> deleteRequests() const {
        std::vector<std::int32_t> codes;
        for (const auto& record : rms.received()) {
            if (record.command == server_link::TMS_LS_DELETE_SESSION) {
                codes.push_back(
                    server_link::recordFrom<server_link::SessionMessage>(record.bytes.data())
                        .accessCode.get());
            }
        }
        return codes;
    }

    // Waits, without running the event loop, until the store holds count sessions: the receive
    // queue has applied a message whose table update is still queued for the main thread.
    static bool waitForStoreCount(int count) {
        return pollUntil(
            [count] {
                return server_link::SessionInfo::getInstance().sessionArray().size() >= count;
            },
            kWait);
    }
};

}  // namespace velkor::test
