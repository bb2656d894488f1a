// What a port did not take of the line settings over a session, for the lines printed at
// exit: the local tty's read-back, a network server's answers. Every kind of port that
// opening a port gives has one.
#pragma once

#include <string>
#include <vector>

namespace host {

class SettingsReport {
public:
    // The port as the user named it.
    virtual const std::string& reportName() const = 0;
    // Each distinct report of the session once, in the order they came; empty when the port
    // took all it was asked.
    virtual const std::vector<std::string>& settingsNotTaken() const = 0;

protected:
    ~SettingsReport() = default;
};

}  // namespace host
