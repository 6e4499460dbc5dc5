/*
 * Calls Cli_GetBlockImageLayout (since 1.3) on the image of a block whose
 * body was withheld (header and trailer, 72 bytes) and prints what it says,
 * as "layout 0 total 72 body 0 withheld 1".
 */
#include <stdio.h>
#include <string.h>

#include <ostrel.h>

int main(void) {
    uint8_t image[72];
    BlockImageLayout layout;
    int32_t code;
    memset(image, 0, sizeof image);
    image[0] = 0x70;
    image[1] = 0x70;
    image[5] = 0x0C; /* FC 12 */
    image[7] = 12;
    image[11] = 72;  /* the image's length */
    image[35] = 100; /* its header counts 100 bytes of code */
    code = Cli_GetBlockImageLayout(image, (int32_t)sizeof image, &layout);
    printf("layout %ld total %ld body %ld withheld %ld\n", (long)code, (long)layout.total, (long)layout.body_length,
           (long)layout.body_withheld);
    return 0;
}
