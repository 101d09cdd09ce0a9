10 REM RNAM: renames a variable in a program listed to a work file.
20 REM COMMON holds the request: "_RNAM", the work file, "-", the old name
30 REM and the new name, each field followed by five NULs. The rewritten
40 REM file goes back to the run-time through FINISH_RNAM, which renames the
50 REM variable itself; ABORT_RNAM gives up.
100 DIM C$(512),Z$(1),W$(300),F$(300),T$(60000),O$(60000),X$(600),Y$(600),H$(1)
110 DIM A$(40),B$(40),P$(1),K$(10)
120 ON ERR GOTO 8000
130 K$="_RNAM"
140 GOSUB 9800
150 IF R9=0 THEN GOTO 8000
160 GOSUB 9000 \ A$=W$
170 GOSUB 9000 \ B$=W$
180 IF LEN(A$)=0 OR LEN(B$)=0 THEN GOTO 8000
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
700 GOSUB 9900
730 FINISH_RNAM
740 END
8000 REM Any failure leaves the program as it was.
8010 ON ERR GOTO 8040
8020 CLOSE FILE(1)
8030 ABORT_RNAM
8040 PRINT "RNAM utility failed"
8050 END
