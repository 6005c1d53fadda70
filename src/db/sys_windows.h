// What the Windows files of the seam share.
#pragma once

// The errno that the program reports for a Windows error.
int errno_for(unsigned long error);
