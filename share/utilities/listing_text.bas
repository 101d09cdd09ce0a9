9000 REM The next field of the request into W$ (C$ holds COMMON, P where
9005 REM the field starts, Z$ a NUL); P moves behind its five NULs.
9010 Q=POS(C$,Z$,P)
9020 IF Q=0 THEN Q=LEN(C$)+1
9030 W$=""
9040 IF Q>P THEN W$=C$(P,Q-1)
9050 P=Q+5
9060 RETURN
9300 REM The line of T$ that starts at L into X$ (without its end); E is the
9310 REM position of its line end, 0 when the text has ended.
9320 E=0 \ X$=""
9330 IF L>LEN(T$) THEN RETURN
9340 E=POS(T$,CHR$(10),L)
9350 IF E=0 THEN E=LEN(T$)+1
9360 IF E>L THEN X$=T$(L,E-1)
9370 RETURN
9700 REM Past the name, word or number of X$ that starts at J.
9710 IF J>LEN(X$) THEN RETURN
9720 D=ASC(X$(J,J))
9730 IF (D>=65 AND D<=90) OR (D>=97 AND D<=122) OR (D>=48 AND D<=57) THEN GOTO 9760
9740 IF D=95 OR D=36 OR D=37 OR D=35 OR D=124 OR D=63 THEN GOTO 9760
9750 RETURN
9760 J=J+1
9770 GOTO 9710
9800 REM Reads the request of kind K$ from COMMON into C$ and the text of its
9805 REM work file into T$, on channel 1, which stays open; P is then at the
9810 REM request's fourth field. R9 is 1 when that worked, else 0.
9815 R9=0 \ Z$=CHR$(0)
9820 BLOCK READ C$
9825 P=1
9830 GOSUB 9000
9835 IF W$<>K$ THEN RETURN
9840 GOSUB 9000
9845 F$=W$
9850 GOSUB 9000
9855 OPEN FILE(1,0),F$
9860 T$=""
9865 READ FILE(1),T$
9870 IF LEN(T$)<59000 THEN R9=1
9875 RETURN
9900 REM Writes O$ over the text of the work file and closes it.
9910 POSITION FILE(1,0)
9920 WRITE FILE(1),O$
9930 CLOSE FILE(1)
9940 RETURN
