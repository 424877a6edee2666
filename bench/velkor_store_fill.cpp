// Makes a store of made-up runs, to time velkor-store history at a size.
#include "StoreFill.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: velkor_store_fill STORE RUNS\n");
        return 2;
    }
    fillStore(argv[1], atol(argv[2]));
    return 0;
}
