// quellar-db: companion command for datasets.dat files (quellar_db.cc).
#include "quellar_db.h"

#include "db/sys.h"

int main(int argc, char **argv) {
    return run_quellar_db(platform_calls(), argc, argv);
}
