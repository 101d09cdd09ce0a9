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
A$ = T_ERM$(38)  ==>  LET A$=T_ERM$(38)
A$ = T_ERM$(38,1)  ==>  LET A$=T_ERM$(38,1)
PRINT ICHR$(65);T_ERM$(38);ICHR$(66,2);T_ERM$(38,1);FCB$(3)  ==>  PRINT ICHR$(65);T_ERM$(38);ICHR$(66,2);T_ERM$(38,1);FCB$(3)
X = LEN(ICHR$(65,3))+LEN(T_ERM$(N,1))  ==>  LET X=LEN(ICHR$(65,3))+LEN(T_ERM$(N,1))
IF FCB$(3)=A$ THEN X=1
WRITE FILE(1),ICHR$(65,2),T_ERM$(38)
