@ECHO OFF
REM NODE.BAT runs one node of a board, call after call: NODE 3 runs node 3
REM in the node's directory NODE3 of the BBS directory, and starts the board
REM with its switch /N3. One copy serves every node: keep it in the BBS
REM directory, which is on the PATH, beside TARVIK.COM.
REM
REM The BBS directory, C:\BBS here: its drive, then the drive and its path
REM there (30 characters at most in all). On a network drive, F:\BBS:
REM SET BBSDRIVE=F: and the second line as it is.
SET BBSDRIVE=C:
SET BBS=%BBSDRIVE%\BBS
IF "%1"=="" GOTO USAGE

:NEXTCALL
%BBSDRIVE%
CD %BBS%\NODE%1
REM CALL serves a board that is a program and one that is itself a batch
REM file: without CALL, a batch file board never comes back here.
CALL BOARD /N%1
REM Most boards end with an ERRORLEVEL of their own when the sysop takes
REM the node down (see the board's manual): give that level here, and the
REM loop ends. This sample stops on any level but 0.
IF ERRORLEVEL 1 GOTO CLOSED

REM The board has returned. TARVIK must run in the node's directory, where
REM the board wrote DOOR.SYS: make it current again in case the board left.
%BBSDRIVE%
CD %BBS%\NODE%1
REM Without TARVIK.COM, DOS would run nothing and leave the board's own
REM ERRORLEVEL 0 standing, which would pass for a good end: look first.
IF EXIST %BBS%\TARVIK.COM GOTO RUN
SET WHAT=TARVIK.COM is not in the BBS directory
GOTO LOG

:RUN
REM TARVIK's output is not sent to a file: that would take one of the open
REM files that TARVIK needs, and FILES=8 has none to spare. A fatal line
REM shows on the screen; its ERRORLEVEL goes to TARVIK.LOG below. (DOS acts
REM on the signs for sending output to a file even in a REM line, so none
REM stands in this file's comments.)
%BBS%\TARVIK
IF ERRORLEVEL 1 GOTO TROUBLE
REM A missing log ends with ERRORLEVEL 0 and its report in QUELNOR.ERR.
IF NOT EXIST %BBS%\QUELNOR.ERR GOTO NEXTCALL
SET WHAT=TARVIK found no log for the node:
SET REPORT=Y
GOTO LOG

:TROUBLE
REM TARVIK.DOC says what each ERRORLEVEL means.
SET WHAT=1
IF ERRORLEVEL 2 SET WHAT=2
IF ERRORLEVEL 3 SET WHAT=3
IF ERRORLEVEL 4 SET WHAT=4
IF ERRORLEVEL 5 SET WHAT=5
IF ERRORLEVEL 101 SET WHAT=101
IF ERRORLEVEL 103 SET WHAT=103
IF ERRORLEVEL 203 SET WHAT=203
IF ERRORLEVEL 255 SET WHAT=255
SET WHAT=TARVIK ended with ERRORLEVEL %WHAT%

:LOG
REM One line in TARVIK.LOG: the node, the date, the time and what happened.
REM DATE and TIME, given an empty line, keep the clock and print a line
REM such as "Current date is Sat 12-26-2026", then their question. Their
REM output, run as the batch file NOW.BAT, runs CURRENT.BAT with the rest
REM of that first line, and never comes to the question; CURRENT.BAT keeps
REM the date or the time in WHEN. Both are made in the node's directory
REM (nodes on other PCs have their own) and deleted. Where DATE and TIME
REM print nothing of the kind (DOSBox has neither), WHEN stays empty.
SET WHEN=
ECHO IF %%1==date SET WHEN=, %%4>CURRENT.BAT
ECHO IF %%1==time SET WHEN=%%WHEN%% %%3%%4>>CURRENT.BAT
ECHO.|DATE>NOW.BAT
CALL NOW
ECHO.|TIME>NOW.BAT
CALL NOW
DEL NOW.BAT
DEL CURRENT.BAT
ECHO Node %1%WHEN%: %WHAT%>>%BBS%\TARVIK.LOG
SET WHEN=
SET WHAT=
IF NOT "%REPORT%"=="Y" GOTO NEXTCALL
REM The report's own lines follow, and the file goes: each report is
REM logged once.
SET REPORT=
TYPE %BBS%\QUELNOR.ERR>>%BBS%\TARVIK.LOG
DEL %BBS%\QUELNOR.ERR
GOTO NEXTCALL

:USAGE
ECHO Usage: NODE n runs node n; NODE 3 runs the board in %BBS%\NODE3.

:CLOSED
SET BBS=
SET BBSDRIVE=
