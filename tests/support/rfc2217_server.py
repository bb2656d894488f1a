#!/usr/bin/python3
"""An RFC 2217 server for the network port's tests beside ser2net: pyserial's PortManager
in front of a serial device (a pty), on a loopback port, one client at a time.

  --device PATH      the device it serves (opened at 9600 8N1 unless told)
  --port N           the loopback port; 0: one chosen by the system
  --port-file FILE   where the port it listens on is written once it listens
  --state FILE       the device's settings and DTR/RTS as the server has set them, one
                     line of JSON, rewritten after every change
  --xonxoff          the device starts with XON/XOFF flow control
  --keep-data-bits   the device keeps 8 data bits whatever it is asked (and the server
                     answers 8), as a port that cannot do another word length
  --lines-on         CTS, DSR and carrier detect read as on (a pty has none: off)
  --refuse           a telnet server that refuses the COM-PORT option (and every other)

Stopped by SIGTERM.
"""
import argparse
import json
import os
import signal
import socket
import sys
import threading

import serial
import serial.rfc2217

COM_PORT_OPTION = 44
IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251


class Device(serial.Serial):
    """The pty, with DTR and RTS kept here (a pty has none) and every change written down."""

    state_file = None
    keep_data_bits = False
    lines_on = False

    def _write_state(self):
        if not self.state_file or not self.is_open:
            return
        state = {
            "baud": self.baudrate, "data_bits": self.bytesize, "parity": self.parity,
            "stop_bits": self.stopbits, "xonxoff": self.xonxoff, "rtscts": self.rtscts,
            "dtr": self._dtr_state, "rts": self._rts_state,
        }
        temporary = self.state_file + ".new"
        with open(temporary, "w") as out:
            out.write(json.dumps(state, sort_keys=True) + "\n")
        os.replace(temporary, self.state_file)

    def _reconfigure_port(self, force_update=False):
        # A pty refuses other word lengths and parity (EINVAL): it is set up with what it
        # can do, and the device counts as having what it was asked, as a real port would.
        asked = (self._bytesize, self._parity)
        self._bytesize, self._parity = serial.EIGHTBITS, serial.PARITY_NONE
        try:
            super()._reconfigure_port(force_update)
        finally:
            self._bytesize, self._parity = asked
        self._write_state()

    def _update_dtr_state(self):
        self._write_state()

    def _update_rts_state(self):
        self._write_state()

    @property
    def bytesize(self):
        return self._bytesize

    @bytesize.setter
    def bytesize(self, value):
        serial.Serial.bytesize.fset(self, serial.EIGHTBITS if self.keep_data_bits else value)

    cts = property(lambda self: self.lines_on)
    dsr = property(lambda self: self.lines_on)
    cd = property(lambda self: self.lines_on)
    ri = property(lambda self: False)


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass


def serve(device, sock):
    connection = Connection(sock)
    manager = serial.rfc2217.PortManager(device, connection)
    done = threading.Event()

    def to_client():
        while not done.is_set():
            data = device.read(device.in_waiting or 1)
            if data:
                connection.write(b"".join(manager.escape(data)))
            manager.check_modem_lines()

    reader = threading.Thread(target=to_client, daemon=True)
    reader.start()
    try:
        while True:
            data = sock.recv(4096)
            if not data:
                break
            device.write(b"".join(manager.filter(data)))
    except OSError:
        pass
    done.set()
    reader.join()


def refuse(sock):
    """Every option the client offers or asks for is refused; the data is dropped."""
    pending = b""
    while True:
        data = sock.recv(4096)
        if not data:
            return
        pending += data
        answer = b""
        i = 0
        while i < len(pending):
            if pending[i] != IAC:
                i += 1
                continue
            if i + 2 >= len(pending):
                break  # the rest of the command comes with the next read
            if pending[i + 1] in (WILL, DO):
                answer += bytes([IAC, DONT if pending[i + 1] == WILL else WONT, pending[i + 2]])
            i += 3 if pending[i + 1] in (WILL, WONT, DO, DONT) else 2
        pending = pending[i:]
        if answer:
            sock.sendall(answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--device")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--state")
    parser.add_argument("--xonxoff", action="store_true")
    parser.add_argument("--keep-data-bits", action="store_true")
    parser.add_argument("--lines-on", action="store_true")
    parser.add_argument("--refuse", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    device = None
    if not args.refuse:
        Device.state_file = args.state
        Device.keep_data_bits = args.keep_data_bits
        Device.lines_on = args.lines_on
        device = Device(args.device, 9600, timeout=0.05, xonxoff=args.xonxoff)
        device._write_state()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    if args.port_file:
        temporary = args.port_file + ".new"
        with open(temporary, "w") as out:
            out.write("%d\n" % listener.getsockname()[1])
        os.replace(temporary, args.port_file)
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if args.refuse:
            refuse(sock)
        else:
            serve(device, sock)
        sock.close()


if __name__ == "__main__":
    sys.exit(main())
