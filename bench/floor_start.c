/* The floor's program in between: it only replaces itself with the program
 * that its arguments name, as the command interpreter replaces itself with
 * the program that its /C line ends with. It makes the second program start
 * of a nesting level of the two-start floor (floor.c --nest-two).
 *
 *   floor_start PROGRAM [ARGUMENT...]
 */
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  execv(argv[1], argv + 1);
  return 127;
}
