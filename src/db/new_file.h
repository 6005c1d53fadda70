// The platform's making of a new database: the seam's calls for it, which
// each platform's SysCalls takes from this class (sys.h says what each
// platform does). One file per platform.
#pragma once

#include "db/sys.h"

class PlatformCalls : public SysCalls {
  public:
    int lstat(const char *path, PathInfo &info) override;
    int create_unnamed(NewFile &made, int mode) override;
    int create_named(NewFile &made, int mode) override;
    int put_in_place(NewFile &made, const char *path, bool replace) override;
    int sync_directory(const char *dir) override;
    void discard(NewFile &made) override;

  protected:
    ~PlatformCalls() = default;
};
