// The terminal's side of the modem contract. A reader thread takes the place of a
// receive interrupt: for every byte from the modem, in arrival order, it stores the
// sample in RxRing and answers a request with the next control packet, sending one
// packet byte per byte received. The main loop meets it only through the rings,
// TxOn, FreqWord and NetOn.
#pragma once

#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace kavel {

// Chooses the port and device the next OpenModemLink uses; call it while the link is
// closed. The port is not owned and must outlive the link; nullptr means no modem.
void ConfigureModemLink(SerialPort* port, const std::string& device);

// Empties the rings, arms the packet state (nothing sent before the first request),
// opens the device and starts the reader. False with a one-line reason on failure,
// and then nothing is left open. A device that goes away later is retried every
// half second by the reader, which says so once on standard error each way.
bool OpenModemLink(unsigned baud, std::string* error);

// Stops the reader and releases the device. Safe to call more than once.
void CloseModemLink();

// The handler's steps for one received byte b; sends at most one byte through the
// port. Runs on the reader thread only (or on a test's thread with no reader).
// Gives the port's write result: 0 or errno.
int ModemIsr(uint8_t b);

// Closes the link and forgets the port: the state before the first open (tests).
void ResetModemLink();

}  // namespace kavel
