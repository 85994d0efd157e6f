#!/usr/bin/env bash
# The main menu as the user first sees it: layout and colours, today's date,
# the status line, a choice by its hot letter, F1 help, and Esc ending the
# program with exit code 0.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Today fixed at 1 May 1994, which the d1 picture shows as " 5/01/94".
e2e_start VTL_TODAY=1994-05-01
e2e_wait_for "VITALOGUE HEALTH FILES Version 1.1"
e2e_screen

# Title band inside the double frame.
e2e_expect_text 3 24 "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_attr 3 24 34 4E
e2e_expect_attr 3 4 20 4F
e2e_expect_attr 3 58 20 4F
e2e_expect_text 2 3 "╔══"
e2e_expect_text 2 77 "═╗"
e2e_expect_text 6 3 "╚"
e2e_expect_text 6 78 "╝"
e2e_expect_text 4 3 "║"
e2e_expect_attr 2 3 76 1B

# Today's date.
e2e_expect_text 5 5 " 5/01/94"

# Shade around the panels.
e2e_expect_text 1 1 "▓▓▓"
e2e_expect_attr 1 1 80 79
e2e_expect_text 8 1 "▓"

# The button panel and its buttons (the first one holds the cursor).
e2e_expect_text 9 48 "╔"
e2e_expect_text 22 77 "╝"
e2e_expect_text 12 51 " Medical History Files "
e2e_expect_text 14 52 " Family Members File "
e2e_expect_text 16 52 " History Categories "
e2e_expect_text 18 62 " Reports Menu"
e2e_expect_text 20 63 " ESC = Exit "
e2e_expect_attr 12 51 1 47
e2e_expect_attr 12 52 1 4F
e2e_expect_attr 12 53 21 47
e2e_expect_attr 14 52 1 17
e2e_expect_attr 14 53 1 1F
e2e_expect_attr 14 54 19 17
e2e_expect_attr 16 61 1 1F
e2e_expect_attr 18 63 1 1F
e2e_expect_attr 20 63 12 4E

# The status line.
e2e_expect_text 25 1 "   F-1 for HELP$(printf '%35s' '')Vitalogue Health Files V1.1   "
e2e_expect_attr 25 1 80 1F

# F1 shows the menu's help topic; Esc closes it and the menu is back.
e2e_keys F1
e2e_wait_for "The main menu leads to every part"
e2e_keys Escape
e2e_wait_gone "The main menu leads to every part"
e2e_screen
e2e_expect_text 3 24 "VITALOGUE HEALTH FILES Version 1.1"
e2e_expect_text 12 51 " Medical History Files "

# A choice by its hot letter: the report menu (window at row 9, column 38)
# opens over the menu; its Esc button returns to the menu.
e2e_type r
e2e_wait_for "MEDICAL HISTORY REPORTS MENU"
e2e_expect_text 10 44 "MEDICAL HISTORY REPORTS MENU"
e2e_expect_text 12 60 " All Records "
e2e_keys Escape
e2e_wait_gone "MEDICAL HISTORY REPORTS MENU"
e2e_expect_text 12 51 " Medical History Files "
e2e_expect_text 18 62 " Reports Menu"

# Esc ends the program at once, with exit code 0.
e2e_keys Escape
e2e_expect_exit 0
e2e_pass
