// quellar-db: companion command for datasets.dat files; its commands are
// main.cc's.
#include "quellar_db.h"

#include "db/sys.h"

int main(int argc, char **argv) {
    return run_quellar_db(platform_calls(), argc, argv);
}
