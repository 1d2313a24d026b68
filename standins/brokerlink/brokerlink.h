#pragma once
// brokerlink: the serial transport that the engine loads as "brokerlink.dll".
// It exports the whole EMBUDP_* set of embudp.h, the modem pair included.
//
// OPENING
//   EMBUDP_INIT(linkAddress = serial port number 1..255, port = machine number,
//   parameter = baud rate). The port number n names the line in the environment
//   variable VX_COMn (a device path; on Windows a device name such as COM3 or
//   \\.\COM12); without it no line is configured and the
//   opening fails (0). So does a baud rate without a standard line speed
//   (anything but 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200) and a
//   machine number already open on that port in this process.
//   When a linebroker serves port n (its listener "linebroker.n" answers), the
//   link goes through the broker; otherwise the line is opened here, raw, 8N1,
//   without flow control. Links of one process on one port share the line.
//
// FRAMES ON THE LINE
//   Every packet travels as one frame:
//
//     0x00 | COBS( direction | machine | packet | crc ) | 0x00
//
//     direction  1 byte: 0x48 ('H') from the host, 0x44 ('D') from a terminal
//     machine    2 bytes, little-endian: the terminal's machine number
//     packet     the protocol packet (8-byte header and up to 1024 data bytes)
//     crc        2 bytes, little-endian: CRC-16/CCITT-FALSE (polynomial
//                0x1021, initial 0xFFFF, not reflected, no final XOR) over
//                direction, machine and packet
//
//   COBS (consistent overhead byte stuffing) removes every zero byte from the
//   block: the block is cut at each zero; every piece is sent as a code byte
//   (its length + 1) followed by its bytes, and a piece of 254 bytes that is not
//   followed by a zero gets code 0xFF and no implied zero. So a zero on the line
//   always delimits frames: a receiver keeps the bytes between two zeros,
//   decodes them, and drops what fails to decode, is shorter than 5 bytes,
//   longer than 1037 bytes once decoded, or fails its CRC. It needs no timing
//   and resynchronises at the next zero after noise or a cut frame.
//   A frame costs the packet + at most 12 bytes (two delimiters, five bytes of
//   direction, machine and CRC, five COBS code bytes for a full packet).
//
//   On an RS485 line several terminals share the wire: a terminal answers only
//   frames from the host carrying its machine number; the host drops its own
//   echo (direction 'H') and frames of machine numbers it has no link for.
//
// MODEM
//   EMBUDP_SENDTOMODEM writes the bytes raw (an AT command) after discarding
//   the modem text collected so far. EMBUDP_READFROMMODEM collects the modem's
//   text until a final result line (OK, CONNECT..., BUSY, NO CARRIER,
//   NO DIALTONE, NO ANSWER, ERROR) or the time-out; it hands the text over as it
//   came, preceded by the command when the modem does not echo, so that the
//   answer always follows the echo and its line ends. At most 1031 bytes and a
//   terminating zero are written (the engine's buffer holds 1032).
//
// THREADS
//   EMBUDP_SEND may be called from two threads at once; frames never
//   interleave. EMBUDP_TERMINALREAD makes a pending EMBUDP_READ or
//   EMBUDP_READFROMMODEM return 0 at once and has no effect otherwise.
