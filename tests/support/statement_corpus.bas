# One line for every statement form the compiler accepts; "  ==>  " gives
# the exact text the line must list as.
LET X = (A+B)*(C-D*E)/2^3  ==>  LET X=(A+B)*(C-D*E)/2^3
LET A=B+C*D  ==>  LET A=B+C*D
X(1) = Y(2, 3) + Z(1, 2, 3)  ==>  LET X[1]=Y[2,3]+Z[1,2,3]
A, B, C = 3  ==>  LET A,B,C=3
LET A=1 \ B=2  ==>  LET A=1 \ B=2
A$ = B$, "lit", C$(2), D$(1, 2), STR$(X+1)  ==>  LET A$=B$,"lit",C$[2],D$[1,2],STR$[X+1]
A$(3) = CHR$(65), FILL$(3, 42), TRUN$(B$, 2)  ==>  LET A$[3]=CHR$(65),FILL$(3,42),TRUN$(B$,2)
A$(2,3)=B$  ==>  LET A$[2,3]=B$
A$=UCM$(B$),CRM$(C$)  ==>  LET A$=UCM$(B$),CRM$(C$)
A$=ERM$(1),AERM$(2)  ==>  LET A$=ERM$(1),AERM$(2)
LET A$="a<7>b<34>c<200>d<60>"  ==>  LET A$="a<7>b<34>c<200>d<"
LET A$="<12>"  ==>  LET A$="<12>"
LET A$="<60>12>"  ==>  LET A$="<60>12>"
LET A$=""  ==>  LET A$=""
X = LEN(A$) + ASC(B$) + POS(A$, B$, 1) + MAX(A, B, C) + MIN(A, 2)  ==>  LET X=LEN(A$)+ASC(B$)+POS(A$,B$,1)+MAX(C,MAX(A,B))+MIN(A,2)
X=ASC(A$(2))+LEN(A$(1,2))  ==>  LET X=ASC(A$[2])+LEN(A$[1,2])
X = VAL(A$, V)  ==>  LET X=VAL(A$,V)
X = ABS(-Y) + INT(Z) + SQR(4) + SGN(Y) + MOD(Y, 3) + SHFT(Y, 1) + RND(1) + SYS(1)  ==>  LET X=ABS(-Y)+INT(Z)+SQR(4)+SGN(Y)+MOD(Y,3)+SHFT(Y,1)+RND(1)+SYS(1)
LET X=AND(A,B)+OR(A,B)+EOF(1)+GPOS(1)  ==>  LET X=AND(A,B)+OR(A,B)+EOF(1)+GPOS(1)
X = NOT A AND B OR C  ==>  LET X=NOT A AND B OR C
LET X=A<>B  ==>  LET X=A<>B
LET X=A<=B OR A>=B  ==>  LET X=A<=B OR A>=B
LET X=1.50  ==>  LET X=1.50
LET X=0.05  ==>  LET X=0.05
LET X=5.  ==>  LET X=5.
LET X=4000000000  ==>  LET X=4000000000
LET X=FNA(2)  ==>  LET X=FNA(2)
IF A$ < "B" THEN PRINT 1 ELSE PRINT 2  ==>  IF A$<"B" THEN PRINT 1 ELSE PRINT 2
IF A THEN PRINT "X" ELSE GOTO 100  ==>  IF A THEN PRINT "X" ELSE GOTO 00100
IF A$="X" THEN B=1 ELSE B=2  ==>  IF A$="X" THEN LET B=1 ELSE LET B=2
IF X THEN A=1 \ B=2  ==>  IF X THEN LET A=1 \ B=2
IF X THEN 100  ==>  IF X THEN GOTO 00100
IF X GOSUB 200  ==>  IF X THEN GOSUB 00200
IF X = 1 THEN  ==>  IF X=1 THEN 
ELSE  ==>  ELSE
END IF  ==>  END IF
DEF FNA(Q) = Q*Q + 1  ==>  DEF FNA(Q)=Q*Q+1
DEF FNB(X)=FNA(X)+1  ==>  DEF FNB(X)=FNA(X)+1
FOR I = 1 TO 10 STEP 2  ==>  FOR I=1 TO 10 STEP 2
FOR I = 1 TO 10 STEP 1  ==>  FOR I=1 TO 10
FOR J = A TO B  ==>  FOR J=A TO B
NEXT I  ==>  NEXT I
GOTO 100  ==>  GOTO 00100
GOSUB 200  ==>  GOSUB 00200
RETURN  ==>  RETURN
ON X GOTO 100, 200, 300  ==>  ON X THEN GOTO 00100,00200,00300
ON X GOSUB 100  ==>  ON X THEN GOSUB 00100
ON ERR GOTO 500  ==>  ON ERR THEN GOTO 00500
ON IKEY PRINT "key"  ==>  ON IKEY THEN PRINT "key"
ON ERR INT  ==>  ON ERR THEN INT 
ON IKEY INT  ==>  ON IKEY THEN INT 
END  ==>  END
STOP  ==>  STOP
BYE  ==>  BYE
RANDOMIZE  ==>  RANDOMIZE
DATA 1, -2, "three", 4000000000  ==>  DATA 1,-2,"three",4000000000
READ X, A$, Y(2)  ==>  READ X,A$,Y[2]
RESTORE  ==>  RESTORE 
RESTORE 100  ==>  RESTORE 00100
PRINT  ==>  PRINT 
PRINT "A";  ==>  PRINT "A";
PRINT A;B;C  ==>  PRINT A;B;C
PRINT X, A$; TAB(10); @(1, 2); @(3)  ==>  PRINT X,A$;TAB(10);@(1,2);@(3)
PRINT FILE(1), X  ==>  PRINT FILE[1],X
PRINT FILE(1);A  ==>  PRINT FILE[1];A
PRINT FILE(1,2),A  ==>  PRINT FILE[1,2],A
PRINT USING "###", X  ==>  PRINT  USING "###",X
PRINT USING "##",A,B  ==>  PRINT  USING "##",A,B
INPUT X, A$  ==>  INPUT X,A$
INPUT A;B  ==>  INPUT A;B
INPUT A;  ==>  INPUT A;
INPUT "Name", N$  ==>  INPUT "Name",N$
INPUT "Name",A;B$  ==>  INPUT "Name",A;B$
INPUT @(1,2),A  ==>  INPUT @(1,2),A
INPUT USING "##",A  ==>  INPUT USING "",A
INPUT FILE(2), X  ==>  INPUT FILE[2],X
INPUT FILE(1,2),A  ==>  INPUT FILE[1,2],A
TINPUT 10, X  ==>  TINPUT 10,X
READ FILE(1), A$, X%, Y#, Z|, W  ==>  READ FILE[1],A$,X%,Y#,Z|,W
READ FILE(1,2),A  ==>  READ FILE[1,2],A
WRITE FILE(1), A$, X, X+1  ==>  WRITE FILE[1],A$,X,X+1
WRITE FILE(1,2),A  ==>  WRITE FILE[1,2],A
WRITE CHR$(7)  ==>  WRITE FILE[16],CHR$(7)
POSITION FILE(1, 20)  ==>  POSITION FILE[1,20]
BLOCK READ FILE(1, 2), X  ==>  BLOCK READ FILE[1,2],X
BLOCK WRITE FILE(1,2),A$  ==>  BLOCK WRITE FILE[1,2],A$
BLOCK WRITE FILE(C),A  ==>  BLOCK WRITE FILE[C,0],A
BLOCK READ FILE(1,B+1),S$(1,512)  ==>  BLOCK READ FILE[1,B+1],S$[1,512]
POSITION FILE(1)  ==>  POSITION FILE[1,0]
BLOCK READ A$  ==>  BLOCK READ A$
BLOCK WRITE A$  ==>  BLOCK WRITE A$
LOCK 1, "cust", 100, 100  ==>  LOCK 1,"cust",100,100
LOCK 2 "CUST" 150 1 T  ==>  LOCK 2,"CUST",150,1,T
LOCK 3,A$,0,512,T(2)  ==>  LOCK 3,A$,0,512,T[2]
LOCK 4,A$(1,3),X+1,1,25  ==>  LOCK 4,A$[1,3],X+1,1,25
LOCK 5,2,10  ==>  LOCK 5,2,10
LOCK 6,2,10,T  ==>  LOCK 6,2,10,T
UNLOCK 1  ==>  UNLOCK 1
UNLOCK  ==>  UNLOCK
IF X THEN UNLOCK ELSE UNLOCK 2  ==>  IF X THEN UNLOCK ELSE UNLOCK 2
DELAY 3  ==>  DELAY 3
KADD K$, P$, A$, R  ==>  KADD K$,P$,A$,R
KDEL K$ P$ A$ R(2)  ==>  KDEL K$,P$,A$,R[2]
KFIND K$,P$,A$,R  ==>  KFIND K$,P$,A$,R
KNEXT K$,P$,A$,R  ==>  KNEXT K$,P$,A$,R
KPREV K$,P$,A$,R  ==>  KPREV K$,P$,A$,R
KADD 1, P$, A$, R  ==>  KADD 1,P$,A$,R
KFIND L+1,P$,A$,R  ==>  KFIND L+1,P$,A$,R
KNEXT 2,P$,A$,R  ==>  KNEXT 2,P$,A$,R
KPREV 2,P$,A$,R  ==>  KPREV 2,P$,A$,R
KDEL 2,P$,A$,R  ==>  KDEL 2,P$,A$,R
LOPEN FILE(1, M$), "CUSTVL"  ==>  LOPEN FILE[1,M$],"CUSTVL"
LOPEN S, FILE(1, M$, 5), F$  ==>  LOPEN S,FILE[1,M$,5],F$
LOPEN FILE(1, 2), "CUSTDB", "D", 20  ==>  LOPEN FILE[1,2],"CUSTDB","D",20
LOPEN S FILE(C, 2, 3) N$ T$ 20 100 5  ==>  LOPEN S,FILE[C,2,3],N$,T$,20,100,5
LREAD FILE(1, R), A$  ==>  LREAD FILE[1,R],A$
LWRITE FILE(1 R+1) A$(1,20)  ==>  LWRITE FILE[1,R+1],A$[1,20]
GETREC 1, R  ==>  GETREC 1,R
DELREC C, R+1  ==>  DELREC C,R+1
OPEN FILE(1, 0), "CUST"  ==>  OPEN FILE[1,0],"CUST"
OPEN FILE(1),F$  ==>  OPEN FILE[1,0],F$
OPEN S, FILE(C, M+1), F$  ==>  OPEN S,FILE[C,M+1],F$
OPEN S(2) FILE(1 3) "A?B"  ==>  OPEN S[2],FILE[1,3],"A?B"
CLOSE  ==>  CLOSE
CLOSE FILE(3),  ==>  CLOSE FILE[3]
IF X THEN CLOSE ELSE CLOSE FILE(C)  ==>  IF X THEN CLOSE ELSE CLOSE FILE[C]
DELETE "CUST"  ==>  DELETE "CUST"
DELETE S, F$(1, 4)  ==>  DELETE S,F$[1,4]
RENAME "A:B:OLD", "NEW"  ==>  RENAME "A:B:OLD","NEW"
RENAME S "OLD?" N$  ==>  RENAME S,"OLD?",N$
DIR  ==>  DIR
DIR "nodir"  ==>  DIR "nodir"
DIR D$  ==>  DIR D$
$FLUSHPRT S, 5  ==>  REM $FLUSHPRT S, 5
REM a remark <60>  ==>  REM a remark <60>
RUN  ==>  RUN 
RUN 100  ==>  RUN 00100
RUN "PROG"  ==>  RUN "PROG"
NEW  ==>  NEW
CON  ==>  CON
SAVE  ==>  SAVE
SAVE "PROG"  ==>  SAVE "PROG"
SAVEV  ==>  SAVEV
SAVEV "PROG"  ==>  SAVEV "PROG"
REPLACE  ==>  REPLACE
REPLACE "PROG"  ==>  REPLACE "PROG"
REPLACEV  ==>  REPLACEV
REPLACEV "PROG"  ==>  REPLACEV "PROG"
LOAD "PROG"  ==>  LOAD "PROG"
ENTER "SRC"  ==>  ENTER "SRC"
CHAIN "PROG"  ==>  CHAIN "PROG"
SWAP "PROG"  ==>  SWAP "PROG"
CHAIN "PROG" THEN CON  ==>  CHAIN "PROG" THEN CON
SWAP "PROG" THEN CON  ==>  SWAP "PROG" THEN CON
CHAIN "PROG" THEN GOTO 100  ==>  CHAIN "PROG" THEN GOTO 00100
SWAP "PROG" THEN GOTO 100  ==>  SWAP "PROG" THEN GOTO 00100
"PROG"  ==>  SWAP "PROG"
ERASE 100, 200  ==>  ERASE 00100,00200
LIST  ==>  LIST 
LISTH  ==>  LISTH 
LIST 100  ==>  LIST 00100,00100
LIST 100,  ==>  LIST 00100,
LIST 100,200  ==>  LIST 00100,00200
LIST 100 TO 200  ==>  LIST 00100,00200
LIST TO 200  ==>  LIST TO 00200
LIST 100,200 "F"  ==>  LIST 00100,00200 "F"
LISTH 100, "F"  ==>  LISTH 00100, "F"
DIM A(10), B$(#5, 20), C(2,3,4)  ==>  DIM A[10],B$[#5,20],C[2,3,4]
DIM D(1 2),E(1,1,1,1)  ==>  DIM D[1,2],E[1,1,1,1]
DIM S$(30)  ==>  DIM S$[30]
C(1,2,3)=5  ==>  LET C[1,2,3]=5
BLOCK READ A  ==>  BLOCK READ A
BLOCK WRITE A  ==>  BLOCK WRITE A
$NUMERIC X(5.2), Y(3.12)  ==>  REM $NUMERIC X(5.2), Y(3.12)
$GETENV "BBLIB", A$  ==>  REM $GETENV "BBLIB", A$
$GETENV , N$, A$(2)  ==>  REM $GETENV , N$, A$(2)
$PUTENV "BBX", "1"  ==>  REM $PUTENV "BBX", "1"
$PUTENV N$, V$(1, 2), R(3)  ==>  REM $PUTENV N$, V$(1, 2), R(3)
$ENTER "10 PRINT 1", S  ==>  REM $ENTER "10 PRINT 1", S
$ENTER L$(2), R(1)  ==>  REM $ENTER L$(2), R(1)
$HOT 3, "ls -l"  ==>  REM $HOT 3, "ls -l"
$HOT K+1, C$  ==>  REM $HOT K+1, C$
$NUMERIC ON X(5.2), OFF  ==>  REM $NUMERIC ON X(5.2), OFF
$SORT C$  ==>  REM $SORT C$
X = SHFT(A, 2) + MOD(A, 3) + SGN(A) + ABS(A) + SQR(A) + INT(A) + RND(10) + SYS(3)  ==>  LET X=SHFT(A,2)+MOD(A,3)+SGN(A)+ABS(A)+SQR(A)+INT(A)+RND(10)+SYS(3)
RANDOMIZE  ==>  RANDOMIZE
X = F_VAL(A$, V) + VAL(B$ D)  ==>  LET X=F_VAL(A$,V)+VAL(B$,D)
A$ = TRUN$(B$), FILL$(32), CHR$(1, 2)  ==>  LET A$=TRUN$(B$),FILL$(32),CHR$(1,2)
$CALL S,"PKG"  ==>  REM $CALL S,"PKG"
$CALL S "PKG",7,N,A$,"lit",A$(2,3),N+1,-2  ==>  REM $CALL S "PKG",7,N,A$,"lit",A$(2,3),N+1,-2
$CALL,T(3),P$,M(1),M(1,2) X  ==>  REM $CALL,T(3),P$,M(1),M(1,2) X
$call s,'pkg',@START  ==>  REM $CALL S,'pkg',@START
IF X THEN $CALL S,"P" ELSE PRINT 2  ==>  IF X THEN $CALL S,"P" ELSE PRINT 2
QSQLCHK 4,5  ==>  QSQLCHK 4,5
QSQLCHK (4,"five")  ==>  QSQLCHK (4,"five")
QSQLCHK ,A$(1,2),@START  ==>  QSQLCHK ,A$(1,2),@START
QSQLCHK,4,5  ==>  QSQLCHK,4,5
qsqlchk  ==>  QSQLCHK
_QSQLCHK 1  ==>  QSQLCHK 1
IF X THEN QSQLCHK 1 ELSE PRINT 2  ==>  IF X THEN QSQLCHK 1 ELSE PRINT 2
IF X THEN PRINT 1 ELSE QSQLCHK M(2)  ==>  IF X THEN PRINT 1 ELSE QSQLCHK M(2)
INPUT,  ==>  INPUT ,
IF X THEN INPUT, ELSE STOP  ==>  IF X THEN INPUT , ELSE STOP
PRINT ,  ==>  PRINT 
PRINT ,,X  ==>  PRINT ,,X
PRINT , ;X  ==>  PRINT ;X
ELSE LET B=3  ==>  ELSE LET B=3
ELSE PRINT 1;  ==>  ELSE PRINT 1;
? "abc  ==>  ? "abc
? 'a "b  ==>  ? 'a "b
? @LAB x  ==>  ? @LAB x
REM "quoted" 'too'  ==>  REM "quoted" 'too'
# Statement groups: a selector and the operands of its operation.
STMA 1,0,T  ==>  STMA 1,0,T
STMA 2,1,5  ==>  STMA 2,1,5
STMA 3,10,X  ==>  STMA 3,10,X
STMA 4,10,-40  ==>  STMA 4,10,-40
STMA 5,0,E  ==>  STMA 5,0,E
STMA 6,5  ==>  STMA 6,5
STMA 7,5  ==>  STMA 7,5
STMA 8,0  ==>  STMA 8,0
STMA 9,0,U$  ==>  STMA 9,0,U$
STMA 10,99,"vt100"  ==>  STMA 10,99,"vt100"
STMA 11,D,M,DY,Y  ==>  STMA 11,D,M,DY,Y
STMA 12,D,1,1,1968  ==>  STMA 12,D,1,1,1968
STMA 13,A$,"ABC"  ==>  STMA 13,A$,"ABC"
STMA 14,A$,1  ==>  STMA 14,A$,1
STMA 15,"A*C",B$,M  ==>  STMA 15,"A*C",B$,M
STMA 16,0  ==>  STMA 16,0
STMA 17,1,R  ==>  STMA 17,1,R
STMA 19,58  ==>  STMA 19,58
STMA 20,3  ==>  STMA 20,3
STMA 21,T$,5,R,P,B1,B2,B3  ==>  STMA 21,T$,5,R,P,B1,B2,B3
STMA 21 T$ 5 R P  ==>  STMA 21 T$ 5 R P
STMB 12,P  ==>  STMB 12,P
STMB 13,1,S,2,"HELLO"  ==>  STMB 13,1,S,2,"HELLO"
STMB 14,1,S,2  ==>  STMB 14,1,S,2
STMB 20  ==>  STMB 20
STMC 0,S,"F",3  ==>  STMC 0,S,"F",3
STMC 1,S,"D"  ==>  STMC 1,S,"D"
STMC 2,S,1,2  ==>  STMC 2,S,1,2
STMC 4,S,B$,1  ==>  STMC 4,S,B$,1
STMC 6,S,"F"  ==>  STMC 6,S,"F"
STMC 17,S,D$  ==>  STMC 17,S,D$
STMC 21,S,"L","T"  ==>  STMC 21,S,"L","T"
STMC 25,S,"A","B"  ==>  STMC 25,S,"A","B"
STMC 33,S,"F",B$  ==>  STMC 33,S,"F",B$
STMC 36,S,1  ==>  STMC 36,S,1
STMC 39,S,"F",1,2  ==>  STMC 39,S,"F",1,2
STMC 44,S,"F",0,0  ==>  STMC 44,S,"F",0,0
STMC 45,S,"F",0,"X"  ==>  STMC 45,S,"F",0,"X"
STMC 46,S,"F",B$  ==>  STMC 46,S,"F",B$
STMC 51,S,"F",B$  ==>  STMC 51,S,"F",B$
STMC 52 S "F" 2  ==>  STMC 52,S,"F",2
STME 0,S,1,V,A$,"X"  ==>  STME 0,S,1,V,A$,"X"
STME 1,S,A$  ==>  STME 1,S,A$
STME 2,S,P  ==>  STME 2,S,P
STME 4,S,"A",B$  ==>  STME 4,S,"A",B$
STME 5,S,A$,1  ==>  STME 5,S,A$,1
STME 8,S,"F",3,"X"  ==>  STME 8,S,"F",3,"X"
STME 16,S,"T",B$  ==>  STME 16,S,"T",B$
STME 19,S,"C","A"  ==>  STME 19,S,"C","A"
STME 20,S,"P","M"  ==>  STME 20,S,"P","M"
STME 22,S,"A","B",C$  ==>  STME 22,S,"A","B",C$
STME 23,S,"A",1  ==>  STME 23,S,"A",1
STME 24,S,1,B,C  ==>  STME 24,S,1,B,C
STME 25,S,"A",B  ==>  STME 25,S,"A",B
STME 26,S,1,B  ==>  STME 26,S,1,B
STME 27,S,"A",1  ==>  STME 27,S,"A",1
# Record strings and string tools.
PACK F$,A$,X,Y(2),M(1,2),B$,"LIT",X+1  ==>  PACK F$,A$,X,Y[2],M[1,2],B$,"LIT",X+1
PACK 1000,A$,X,B$  ==>  PACK 01000,A$,X,B$
UNPACK F$,A$,X,Y(2),B$  ==>  UNPACK F$,A$,X,Y[2],B$
UNPACK F$,A$  ==>  UNPACK F$,A$
RFORM I2 A5 S3  ==>  RFORM I2 A5 S3
EXTRACT A$,B$,",",P  ==>  EXTRACT A$,B$,",",P
QLOAD Q$,7  ==>  QLOAD Q$,7
QSTORE X,Q$  ==>  QSTORE X,Q$
QADD A$,B$,C$  ==>  QADD A$,B$,C$
QSUB A$,B$,C$  ==>  QSUB A$,B$,C$
QMUL A$,3,4  ==>  QMUL A$,3,4
QDIV Q,A$,2,R,S  ==>  QDIV Q,A$,2,R,S
QDIV Q,A$,2,R  ==>  QDIV Q,A$,2,R
QDIV Q,A$,2  ==>  QDIV Q,A$,2
SCANUNTIL P,A$,"B",2  ==>  SCANUNTIL P,A$,"B",2
SCANWHILE P,A$,"A"  ==>  SCANWHILE P,A$,"A",1
STRPOS P,A$,"X"  ==>  STRPOS P,A$,"X",1,1
STRPOS P,A$,"X",4,-1  ==>  STRPOS P,A$,"X",4,-1
VALUE V,A$,P,D  ==>  VALUE V,A$,P,D
VALUE V,A$  ==>  VALUE V,A$
