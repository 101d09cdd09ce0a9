10 REM RNAM: renames a variable in a program listed to a work file.
20 REM COMMON holds the request: "_RNAM", the work file, "-", the old name
30 REM and the new name, each field followed by five NULs. The rewritten
40 REM file goes back to the run-time through FINISH_RNAM, which renames the
50 REM variable itself; ABORT_RNAM gives up.
100 DIM C$(512),Z$(1),W$(300),F$(300),T$(60000),O$(60000),X$(600),Y$(600),H$(1)
110 DIM A$(40),B$(40),P$(1)
120 ON ERR GOTO 8000
130 Z$=CHR$(0)
140 BLOCK READ C$
150 P=1
160 GOSUB 9000
170 IF W$<>"_RNAM" THEN GOTO 8000
180 GOSUB 9000
190 F$=W$
210 GOSUB 9000
220 GOSUB 9000 \ A$=W$
230 GOSUB 9000 \ B$=W$
240 IF LEN(A$)=0 OR LEN(B$)=0 THEN GOTO 8000
260 OPEN FILE(1,0),F$
270 T$=""
280 READ FILE(1),T$
290 IF LEN(T$)>=59000 THEN GOTO 8000
400 REM Every line, with each use of the old name written as the new one.
410 O$="" \ L=1
420 GOSUB 9300
430 IF E=0 THEN GOTO 700
440 Y$="" \ J=1 \ P$=" "
500 IF J>LEN(X$) THEN GOTO 660
510 H$=X$(J,J)
520 IF H$=CHR$(34) THEN GOTO 600
530 D=ASC(H$)
540 IF D>=48 AND D<=57 THEN GOTO 620
550 IF (D>=65 AND D<=90) OR (D>=97 AND D<=122) THEN GOTO 640
560 Y$(LEN(Y$)+1)=H$
570 J=J+1
580 P$=H$
590 GOTO 500
600 Q=POS(X$,CHR$(34),J+1)
605 IF Q=0 THEN Q=LEN(X$)
610 Y$(LEN(Y$)+1)=X$(J,Q)
615 J=Q+1 \ P$=CHR$(34)
618 GOTO 500
620 G=J
625 GOSUB 9700
630 Y$(LEN(Y$)+1)=X$(G,J-1)
635 P$="0"
638 GOTO 500
640 G=J
642 GOSUB 9700
645 W$=X$(G,J-1)
647 IF W$=A$ AND P$<>"@" THEN W$=B$
648 Y$(LEN(Y$)+1)=W$
649 P$="A"
650 IF W$<>"REM" THEN GOTO 500
652 IF J<=LEN(X$) THEN Y$(LEN(Y$)+1)=X$(J)
660 IF LEN(O$)+LEN(Y$)>=59000 THEN GOTO 8000
670 O$(LEN(O$)+1)=Y$
675 O$(LEN(O$)+1)=CHR$(10)
680 L=E+1
690 GOTO 420
700 POSITION FILE(1,0)
710 WRITE FILE(1),O$
720 CLOSE FILE(1)
730 FINISH_RNAM
740 END
8000 REM Any failure leaves the program as it was.
8010 ON ERR GOTO 8040
8020 CLOSE FILE(1)
8030 ABORT_RNAM
8040 PRINT "RNAM utility failed"
8050 END
9000 REM The next field of the request into W$.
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
9700 REM Past the name, word or number that starts at J.
9710 IF J>LEN(X$) THEN RETURN
9720 D=ASC(X$(J,J))
9730 IF (D>=65 AND D<=90) OR (D>=97 AND D<=122) OR (D>=48 AND D<=57) THEN GOTO 9760
9740 IF D=95 OR D=36 OR D=37 OR D=35 OR D=124 OR D=63 THEN GOTO 9760
9750 RETURN
9760 J=J+1
9770 GOTO 9710
