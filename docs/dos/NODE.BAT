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
REM CALL serves a board that is a program and one that is itself a batch
REM file: without CALL, a batch file board never comes back here.
CALL BOARD /N3
REM Most boards end with an ERRORLEVEL of their own when the sysop takes
REM the node down (see the board's manual): give that level here, and the
REM loop ends. This sample stops on any level but 0.
IF ERRORLEVEL 1 GOTO CLOSED

REM The board has returned. TARVIK must run in the node's directory, where
REM the board wrote DOOR.SYS: make it current again in case the board left.
C:
CD \BBS\NODE3
REM TARVIK's output is not sent to a file: that would take one of the open
REM files that TARVIK needs, and FILES=8 has none to spare. A fatal line
REM shows on the screen; its ERRORLEVEL goes to C:\BBS\TARVIK.LOG below.
REM (DOS acts on the signs for sending output to a file even in a REM line,
REM so none stands in this file's comments.)
TARVIK
IF ERRORLEVEL 1 GOTO TROUBLE
GOTO NEXTCALL

:TROUBLE
REM TARVIK.DOC says what each ERRORLEVEL means. Keep the node, the level
REM and the date in TARVIK.LOG and go on to the next call.
SET LEVEL=1
IF ERRORLEVEL 2 SET LEVEL=2
IF ERRORLEVEL 3 SET LEVEL=3
IF ERRORLEVEL 4 SET LEVEL=4
IF ERRORLEVEL 5 SET LEVEL=5
IF ERRORLEVEL 101 SET LEVEL=101
IF ERRORLEVEL 103 SET LEVEL=103
IF ERRORLEVEL 203 SET LEVEL=203
IF ERRORLEVEL 255 SET LEVEL=255
ECHO Node 3: TARVIK ended with ERRORLEVEL %LEVEL% >> C:\BBS\TARVIK.LOG
SET LEVEL=
ECHO.|DATE >> C:\BBS\TARVIK.LOG
GOTO NEXTCALL

:CLOSED
