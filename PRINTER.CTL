# PRINTER.CTL: the printer types reports can name and their controls.
# "[TYPE]" starts a type; "NAME = value" gives a control's bytes, with the
# escapes \f (form feed), \r, \n, \t, \e (Esc), \\ and \xHH. See README.md.

[GENERIC PRINTER]
FORMFEED = \f
