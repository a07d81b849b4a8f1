#!/usr/bin/env python3
"""Writes a catalogue of N course lines, the same for the same N and seed.

Five departments, of which classquery keeps three; titles of two to five words; professors of
two words. Usage: generate_catalogue.py N [SEED] > catalogue.csv
"""
import random
import sys

DEPARTMENTS = ["CSCI", "EGEN", "BIOB", "MATH", "CHMI"]
TITLE_WORDS = (
    "Introduction Principles Advanced Topics Systems Data Structures Algorithms Design Analysis "
    "Theory Applied Computational Molecular Cellular Organic Engineering Mechanics Dynamics "
    "Statics Networks Security Programming Languages Software Hardware Biology Ecology Genetics "
    "Evolution Calculus Linear Algebra Statistics Probability Chemistry Physics Laboratory "
    "Seminar Research Methods Modeling Simulation Graphics Databases Compilers Robotics"
).split()
FIRST_NAMES = (
    "Ana Ben Chen Dara Eli Farah Gus Hana Ivan Jun Kai Lena Mia Nora Omar Pia Quinn Rosa Sam "
    "Tara Uma Vic Wes Xena Yuki Zoe"
).split()
LAST_NAMES = (
    "Achterberg Brooks Castillo Delgado Eriksen Fischer Gallardo Haddad Ibarra Jensen Kowalski "
    "Lindqvist Moreau Novak Okafor Pritchard Quintero Ramaswamy Sato Tanaka Ueda Vasquez Weber "
    "Xu Yilmaz Zielinski"
).split()


def lines(count, seed=1):
    rng = random.Random(seed)
    choice, randint = rng.choice, rng.randint  # bound once: this loop runs millions of times
    for _ in range(count):
        title = " ".join([choice(TITLE_WORDS) for _ in range(randint(2, 5))])
        professor = choice(FIRST_NAMES) + " " + choice(LAST_NAMES)
        yield "%s %d,%s,%s\n" % (choice(DEPARTMENTS), randint(100, 499), title, professor)


def write(path, count, seed=1):
    with open(path, "w") as out:
        out.writelines(lines(count, seed))


if __name__ == "__main__":
    count = int(sys.argv[1])
    sys.stdout.writelines(lines(count, int(sys.argv[2]) if len(sys.argv) > 2 else 1))
