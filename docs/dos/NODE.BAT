@ECHO OFF
REM NODE.BAT: a sample batch file for node 3 of a board in C:\BBS.
REM Make one for each node with that node's number and directory, and put
REM your board's own command line in place of BOARD /N3 below.
REM
REM Each turn of the loop runs the board for one call; when the caller has
REM gone and the board returns, TARVIK runs in the node's directory.

:NEXTCALL
C:
CD \BBS\NODE3
BOARD /N3

REM The board has returned. TARVIK must run in the node's directory, where
REM the board wrote DOOR.SYS: make it current again in case the board left.
C:
CD \BBS\NODE3
REM Only the fatal message goes to TARVIK.OUT; the screen shows the rest.
TARVIK > TARVIK.OUT
IF ERRORLEVEL 1 GOTO TROUBLE
GOTO NEXTCALL

:TROUBLE
REM TARVIK.OUT holds the line with the ERRORLEVEL; TARVIK.DOC says what it
REM means. Keep it in TARVIK.LOG and go on to the next call.
TYPE TARVIK.OUT >> TARVIK.LOG
GOTO NEXTCALL
