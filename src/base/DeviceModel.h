#pragma once

#include <QString>

#include <optional>

namespace tirn {

// The device name stamped into edited records, and wherever the program names this computer.
class DeviceModel {
public:
    // The hardware identifier: the simulated one when set, else the machine type of the kernel
    // (on a computer, the processor's architecture, such as "x86_64").
    static QString identifier();
    // A device of the model table (or of a known family) by its model name; a computer by its
    // own name (`computerName`), which tells two of them apart where their machine type cannot;
    // else the identifier, else "Cet appareil". Never empty.
    static QString marketingName();
    static QString marketingName(const QString& identifier);
    // The name the owner gave this computer: PRETTY_HOSTNAME of /etc/machine-info (what
    // hostnamectl sets), else the host name; empty when it has neither. Read once per run.
    static QString computerName();
};

namespace device_model_testing {
// Replaces the machine-info file read (empty: the system's) and the host name (nothing: the
// system's); either forgets the name read so far.
void setMachineInfoPath(const QString& path);
void setHostName(std::optional<QString> name);
} // namespace device_model_testing

} // namespace tirn
