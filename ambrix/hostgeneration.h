#pragma once
// The host's generation by the table of Windows versions: 1 Win32s; 2, 3, 4
// Windows 95, 98, Me; 5 NT 4; 6, 7, 8, 9 Windows 2000, XP, Server 2003,
// Vista. 0 when the system cannot be queried: connects are then refused.
namespace ambrix {
int hostGeneration();
}
