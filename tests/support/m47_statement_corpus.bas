# The M47 dialect's statements, compiled, listed and compiled again in that
# dialect; "  ==>  " gives the exact text the line must list as.
$CREATE S, "F", 1, 2, 3  ==>  $CREATE S, "F", 1, 2, 3
$GET_VALUE(date_in, D)  ==>  $GET_VALUE(DATE_IN, D)
$SET_VALUE(NL1, 5)  ==>  $SET_VALUE(NL1, 5)
$SET_VALUE(ACCOUNT, A$)  ==>  $SET_VALUE(ACCOUNT, A$)
$TURN_ON(SEQUENCE)  ==>  $TURN_ON(SEQUENCE)
$TURN_OFF(DOUBLE)  ==>  $TURN_OFF(DOUBLE)
$VDATE D1, D2, F$  ==>  $VDATE D1, D2, F$
$VDATE D1, D2, F$, 4, 2  ==>  $VDATE D1, D2, F$, 4, 2
$SCREEN_INIT S, 1, 2, 3, 4, 5  ==>  $SCREEN_INIT S, 1, 2, 3, 4, 5
$SCREEN_PAINT S, 1, 2, 3, 4, 5  ==>  $SCREEN_PAINT S, 1, 2, 3, 4, 5
$SCREEN_LOAD S, A$  ==>  $SCREEN_LOAD S, A$
$SCREEN_STORE S, A$  ==>  $SCREEN_STORE S, A$
$PARSE S, "PRINT 1"  ==>  $PARSE S, "PRINT 1"
$ENQUEUE S, 3, R$  ==>  $ENQUEUE S, 3, R$
$DEQUEUE S, 3, R$  ==>  $DEQUEUE S, 3, R$
$SORT S, N, C$, R$, I$  ==>  $SORT S, N, C$, R$, I$
$DO_WHILE X<5  ==>  $DO_WHILE X<5
$DO_UNTIL X=3 OR Y>2  ==>  $DO_UNTIL X=3 OR Y>2
$END_DO  ==>  $END_DO
$IREPLACE  ==>  $IREPLACE
$IREPLACE "PROG"  ==>  $IREPLACE "PROG"
$ISAVE  ==>  $ISAVE
$ISAVE "PROG"  ==>  $ISAVE "PROG"
$FORMAT A$ USING "##.#", X, B$  ==>  $FORMAT A$ USING "##.#",X,B$
$FORMAT A$, "###", X+1  ==>  $FORMAT A$ USING "###",X+1
X = $AOSCHAN(3)  ==>  LET X=$AOSCHAN(3)
X = $ASX(A$)  ==>  LET X=$ASX(A$)
X = $M47ERR(E)  ==>  LET X=$M47ERR(E)
X = $BYTEADDR(A$)  ==>  LET X=$BYTEADDR(A$)
X = $WORDADDR(B$)  ==>  LET X=$WORDADDR(B$)
X = $CHN+1  ==>  LET X=$CHN+1
X = $MDE(C)  ==>  LET X=$MDE(C)
X = $SEX(255,1)  ==>  LET X=$SEX(255,1)
X = $XOR(A,B)  ==>  LET X=$XOR(A,B)
A$ = $DATE$(D)  ==>  LET A$=$DATE$(D)
A$ = $DATE$(D,-1)  ==>  LET A$=$DATE$(D)
A$ = $DATE$(D,-1,-1)  ==>  LET A$=$DATE$(D)
A$ = $DATE$(D,-1,3)  ==>  LET A$=$DATE$(D,-1,3)
A$ = $DATE$(D,5,-1)  ==>  LET A$=$DATE$(D,5)
A$ = $DATE$(D,2,2002)  ==>  LET A$=$DATE$(D,2,2002)
PRINT $DATE$(D);$DATE$(D,-1,3);$DATE$(D,2,2002)  ==>  PRINT $DATE$(D);$DATE$(D,-1,3);$DATE$(D,2,2002)
X = LEN($DATE$(D,5))  ==>  LET X=LEN($DATE$(D,5))
IF $DATE$(D,2,2002)=A$ THEN X=1
