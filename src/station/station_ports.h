// The station's drive slots as discovery fills them: the main window's part in
// a re-scan (START and Safe Remove as states, panels redrawn into the station's
// port views, operator input through the station's front end, warnings as its
// message boxes), the start-up port walk with its limit, and the first
// re-scan. A front end shows what is kept here; a desktop window may override
// the hooks that need its widgets (Pump, FocusStart, ShowBusName).
#pragma once

#include "device/discovery_session.h"
#include "device/discovery_window.h"
#include "device/safe_removal.h"
#include "station/operator_input.h"
#include "station/station.h"

namespace kv {

class StationPorts : public DiscoveryWindow {
  public:
    explicit StationPorts(Station& station);

    // After `Station::Start`: the hub walk of construction, which refuses a
    // fixture with more hub ports than the station has slots (the port-limit
    // message is shown, false), then the first device re-scan.
    bool Start();
    // The device refresh (`EnumUSBDevice`); false when an input box held it off.
    bool Rescan();
    // The Safe Remove button: every present drive is removed and the ports
    // re-scanned; SomeRemain when a drive stayed (its warning has been shown).
    SafeRemoveOutcome SafeRemove();

    DiscoverySession& session() { return session_; }
    const DiscoverySession& session() const { return session_; }
    int portCount() const { return session_.portCount(); }
    bool startEnabled() const { return startEnabled_; }
    SafeRemoveColour safeRemoveColour() const { return safeRemoveColour_; }

    OperatorInputState input;

    // DiscoveryWindow
    bool InputPromptOpen() override;
    // The window-ready flag: discovery enables START only while it is set.
    bool ReadyToStart() override { return station_.windowReady(); }
    void SetStartEnabled(bool enabled) override { startEnabled_ = enabled; }
    void SetSafeRemoveColour(SafeRemoveColour colour) override { safeRemoveColour_ = colour; }
    void BlankPortPanel(int port) override;
    void RedrawPanels(int portCount) override;
    void AskRefreshInputs(int portCount) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;

  private:
    Station& station_;
    DiscoverySession session_;
    bool startEnabled_ = false;
    SafeRemoveColour safeRemoveColour_ = SafeRemoveColour::Normal;
};

}  // namespace kv
