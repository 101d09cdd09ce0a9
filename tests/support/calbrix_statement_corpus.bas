# The Calbrix dialect's in-line functions, its bit NOT and a routine call,
# compiled, listed and compiled again in that dialect; "  ==>  " gives the
# exact text the line must list as.
A$ = FCB$(3)  ==>  LET A$=FCB$(3)
X = IASC(A$)  ==>  LET X=IASC(A$)
A$ = ICHR$(65)  ==>  LET A$=ICHR$(65)
A$ = ICHR$(65,3)  ==>  LET A$=ICHR$(65,3)
X = XOR(A,B)+1  ==>  LET X=XOR(A,B)+1
X = ~A
SECURITY 1, N
